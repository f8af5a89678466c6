// The free functions of the device columns: age texts, frequency texts, station addresses
// and strength icons.
#include <AgeText.h>
#include <FrequencyConversions.h>
#include <StationHelpers.h>

#include <QSvgRenderer>
#include <QSvgWidget>
#include <QtTest>

#include <memory>

using namespace VelkorGUI;

class ColumnHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void ageText_data();
    void ageText();

    void bandLabels_data();
    void bandLabels();
    void frequencyToDisplay_data();
    void frequencyToDisplay();
    void emptyBandCannotBeDisplayed();
    void displayToRequest_data();
    void displayToRequest();
    void displayAndRequestRoundTrip();

    void macToHost_data();
    void macToHost();
    void strengthIcons_data();
    void strengthIcons();
};

void ColumnHelpersTest::ageText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    const QList<std::pair<qint64, const char *>> table = {
        {0, "0 sec ago"},         {1, "1 sec ago"},         {2, "2 secs ago"},         {59, "59 secs ago"},
        {60, "1 min ago"},        {119, "1 min ago"},       {120, "2 mins ago"},       {3599, "59 mins ago"},
        {3600, "1 hr ago"},       {7199, "1 hr ago"},       {7200, "2 hrs ago"},       {86399, "23 hrs ago"},
        {86400, "1 day ago"},     {172799, "1 day ago"},    {172800, "2 days ago"},    {2629745, "30 days ago"},
        {2629746, "1 month ago"}, {5259491, "1 month ago"}, {5259492, "2 months ago"}, {-5, "-5 sec ago"},
        {-120, "-120 sec ago"},
    };
    for (const auto &[seconds, text] : table)
        QTest::addRow("%lld s", seconds) << seconds << QString::fromLatin1(text);
}

void ColumnHelpersTest::ageText()
{
    // The age rows show the unit thresholds: under 60 seconds are counted in secs, under 3600 in
    // mins, under 86400 in hrs and under 2629746 in days, and from there in months. Each count is
    // truncated, so 119 s gives "1 min", and only a count of 1 (or 0 for seconds) takes the
    // singular.
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    // 300 ms further from now than the whole seconds, so the call may take a moment
    // without crossing into the next second.
    const qint64 margin = seconds < 0 ? 300 : -300;
    // For `seconds` = 59 the time lies 59.3 s in the past, so the text stays "59 secs ago" until
    // 0.7 s have passed. Negative rows lie in the future and are shown as raw seconds.
    const QDateTime time = QDateTime::currentDateTime().addMSecs(-seconds * 1000 + margin);
    QCOMPARE(getTimeToAsString(time), expected);
}

// The rows show that a four-character band just gains " MHz", and so does a short one. A dashed
// model takes the field after the first dash, so a leading dash yields the part after it. Any
// field longer than four characters is cut to its first four.
void ColumnHelpersTest::bandLabels_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("label");
    QTest::newRow("four characters") << "5800"
                                     << "5800 MHz";
    QTest::newRow("dash-separated model") << "XX-2450-YY"
                                          << "2450 MHz";
    QTest::newRow("long dashed field is cut") << "QM-24500-2K"
                                              << "2450 MHz";
    QTest::newRow("no dash, longer") << "245000"
                                     << "2450 MHz";
    QTest::newRow("leading dash keeps empty part") << "-1400"
                                                   << "1400 MHz";
    QTest::newRow("short") << "58"
                           << "58 MHz";
}

void ColumnHelpersTest::bandLabels()
{
    QFETCH(QString, band);
    QFETCH(QString, label);
    QCOMPARE(bandLabel(band), label);
}

// Only the exact text "N/A" becomes "---"; the lowercase form is treated as an ordinary band.
void ColumnHelpersTest::frequencyToDisplay_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("shownBand");
    QTest::newRow("plain band") << "2450"
                                << "2450 MHz";
    QTest::newRow("model text") << "QM-5800-2K"
                                << "5800 MHz";
    QTest::newRow("no band reported") << "N/A"
                                      << "---";
    QTest::newRow("n/a is case-sensitive") << "n/a"
                                           << "n/a MHz";
}

void ColumnHelpersTest::frequencyToDisplay()
{
    QFETCH(QString, band);
    QFETCH(QString, shownBand);
    // The brace order is band, channel, centre frequency, bandwidth, as the round-trip test
    // confirms. The channel is shown with its frequency, and the bandwidth as plain MHz.
    const auto display = convertFrequencyToDisplay({band.toStdString(), 36, 5180, 20});
    QVERIFY(display);
    QCOMPARE(display->band, shownBand);
    QCOMPARE(display->channel, QStringLiteral("36 (5180 MHz)"));
    QCOMPARE(display->bandwidth, QStringLiteral("20 MHz"));
}

void ColumnHelpersTest::emptyBandCannotBeDisplayed()
{
    // An empty band is a parse error with code -1, not a displayable value.
    const auto display = convertFrequencyToDisplay({"", 36, 5180, 20});
    QVERIFY(!display);
    QCOMPARE(display.error().kind, Velkor::ErrorKind::Parse);
    QCOMPARE(display.error().code, -1);
    QCOMPARE(display.error().message, std::string("Frequency band is empty"));
}

// Bands are taken with or without " MHz", but fewer than four characters fails, as does the "---"
// placeholder. The channel number is parsed from the text before " (", must fit in 32 bits and
// must be digits only. Each error message ends with the text that failed.
void ColumnHelpersTest::displayToRequest_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("bandwidth");
    QTest::addColumn<QString>("result"); // "band/channel/bandwidth" or the error message
    QTest::newRow("labels") << "2450 MHz"
                            << "6 (2437 MHz)"
                            << "20 MHz"
                            << "2450/6/20";
    QTest::newRow("bare band") << "5800"
                               << "149 (5745 MHz)"
                               << "40 MHz"
                               << "5800/149/40";
    QTest::newRow("three-character band") << "245"
                                          << "6 (2437 MHz)"
                                          << "20 MHz"
                                          << "Frequency band has invalid format: 245";
    QTest::newRow("no band chosen") << "---"
                                    << "6 (2437 MHz)"
                                    << "20 MHz"
                                    << "Frequency band has invalid format: ---";
    QTest::newRow("no channel chosen") << "2450 MHz"
                                       << "---"
                                       << "20 MHz"
                                       << "Failed to format and convert channel to Int: ---";
    QTest::newRow("channel beyond 32 bits") << "2450 MHz"
                                            << "99999999999 (1 MHz)"
                                            << "20 MHz"
                                            << "Failed to format and convert channel to Int: 99999999999 (1 MHz)";
    QTest::newRow("bandwidth with letters") << "2450 MHz"
                                            << "6 (2437 MHz)"
                                            << "twenty MHz"
                                            << "Failed to format and convert bandwidth to Int: twenty MHz";
    QTest::newRow("quotes in channel") << "2450 MHz"
                                       << "6\"; rm (1 MHz)"
                                       << "20 MHz"
                                       << "Failed to format and convert channel to Int: 6\"; rm (1 MHz)";
}

void ColumnHelpersTest::displayToRequest()
{
    QFETCH(QString, band);
    QFETCH(QString, channel);
    QFETCH(QString, bandwidth);
    QFETCH(QString, result);
    const auto frequency = convertFrequencyToRequestFormat({band, channel, bandwidth});
    if (!frequency) {
        QCOMPARE(frequency.error().kind, Velkor::ErrorKind::Parse);
        QCOMPARE(QString::fromStdString(frequency.error().message), result);
        return;
    }
    QCOMPARE(QStringLiteral("%1/%2/%3")
                 .arg(QString::fromStdString(frequency->band))
                 .arg(frequency->channel)
                 .arg(frequency->bandwidth),
             result);
    // Requests carry only band, channel and bandwidth; the frequency field is left at 0.
    QCOMPARE(frequency->frequency, 0); // the radio derives it
}

void ColumnHelpersTest::displayAndRequestRoundTrip()
{
    // Going to display and back turns the model text into its bare four-digit band, while the
    // channel and the bandwidth survive unchanged.
    const Velkor::Frequency original{"QM-5800-2K", 149, 5745, 40};
    const auto display = convertFrequencyToDisplay(original);
    QVERIFY(display);
    const auto back = convertFrequencyToRequestFormat(*display);
    QVERIFY(back);
    QCOMPARE(back->band, std::string("5800"));
    QCOMPARE(back->channel, 149);
    QCOMPARE(back->bandwidth, 40);
}

// Only six colon-separated hex parts convert, in either case. A different separator, a wrong part
// count, a non-hex or empty part, or "N/A" comes back unchanged. The wide-parts row gives the same
// host as the first row, so a part wider than a byte keeps only its low byte.
void ColumnHelpersTest::macToHost_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("host");
    QTest::newRow("example") << "02:11:22:33:44:55"
                             << "10.238.68.85";
    QTest::newRow("all high") << "aa:bb:cc:dd:ee:ff"
                              << "10.204.238.255";
    QTest::newRow("upper case") << "AA:BB:CC:DD:EE:FF"
                                << "10.204.238.255";
    QTest::newRow("no colons") << "02-11-22-33-44-55"
                               << "02-11-22-33-44-55";
    QTest::newRow("five parts") << "02:11:22:33:44"
                                << "02:11:22:33:44";
    QTest::newRow("not hex") << "02:11:zz:33:44:55"
                             << "02:11:zz:33:44:55";
    QTest::newRow("empty part") << "02::22:33:44:55"
                                << "02::22:33:44:55";
    QTest::newRow("wide parts keep low byte") << "02:11:122:33:144:155"
                                              << "10.238.68.85";
    QTest::newRow("unknown") << "N/A"
                             << "N/A";
}

void ColumnHelpersTest::macToHost()
{
    QFETCH(QString, mac);
    QFETCH(QString, host);
    QCOMPARE(convertMacToHost(mac), host);
}

// The buckets: SNR of -10 and below shows the grey icon, -9 to 9 one bar, 10 to 19 two, 20 to 29
// three, and 30 and above four.
void ColumnHelpersTest::strengthIcons_data()
{
    QTest::addColumn<int>("snr");
    QTest::addColumn<QString>("icon");
    const QList<std::pair<int, const char *>> table = {{-40, "GR"}, {-10, "GR"}, {-9, "1"}, {0, "1"},
                                                       {9, "1"},    {10, "2"},   {19, "2"}, {20, "3"},
                                                       {29, "3"},   {30, "4"},   {39, "4"}, {100, "4"}};
    for (const auto &[snr, suffix] : table)
        QTest::addRow("%d", snr) << snr << QStringLiteral(":/resources/icons/SignalBar_%1.svg").arg(suffix);
}

void ColumnHelpersTest::strengthIcons()
{
    QFETCH(int, snr);
    QFETCH(QString, icon);
    QCOMPARE(connectionStrengthIconPath(snr), icon);
    // The widget comes back without a parent, so the caller owns it; the `unique_ptr` deletes it
    // at the end of each row.
    const std::unique_ptr<QWidget> widget(getConnectionStrengthSvg(snr));
    auto *svg = qobject_cast<QSvgWidget *>(widget.get());
    QVERIFY(svg);
    QVERIFY(widget->parent() == nullptr);
    QVERIFY2(svg->renderer()->isValid(), qPrintable(icon)); // the resource exists and is an SVG
}

QTEST_MAIN(ColumnHelpersTest)
#include "tst_columnhelpers.moc"
