/*
 * Unit tests for parseWirelessInfo, which reads a text report on one wireless interface into a
 * Velkor::WirelessInfo. Each slot feeds in a report string and checks the fields that come out.
 * Together they fix the parser's rules: field lines must start with a tab, and width is taken only
 * when a channel line exists, but from the first "width:" anywhere. The multicast TXQ values line
 * must split into exactly ten pieces, counters go past 31 bits, and 100 000-character fields still
 * parse. Each _data slot supplies rows that QtTest runs through the slot of the same name.
 */
#include <Velkor/Velkor.h>

#include <QtTest>

using Velkor::parseWirelessInfo;

namespace {

// A complete report as the parser expects it: an unindented header, one tab before each field, and
// under "multicast TXQ:" a column-name line and a values line indented by two tabs. The values
// line has ten tab-separated pieces, and the ninth is empty.
const char *const kReport = "Interface wlan0\n"
                            "\tifindex 9\n"
                            "\twdev 0x1\n"
                            "\taddr 02:51:00:3c:01:00\n"
                            "\tssid quill-mesh\n"
                            "\ttype mesh point\n"
                            "\twiphy 0\n"
                            "\tchannel 36 (5180 MHz), width: 80 MHz, center1: 5210 MHz\n"
                            "\ttxpower 23.00 dBm\n"
                            "\tmulticast TXQ:\n"
                            "\t\tqsz-byt\tqsz-pkt\tflows\tdrops\tmarks\toverlmt\thashcol\ttx-bytes\ttx-packets\n"
                            "\t\t1\t2\t3\t4\t5\t6\t7\t8\t\t10\n";

} // namespace

class WirelessInfoTest : public QObject {
    Q_OBJECT

private slots:
    void fullReport();
    void spacesInsteadOfTabsMatchNothing();
    void widthNeedsAChannelLine();
    void widthComesFromFirstMatchAnywhere();
    void multicastPieces_data();
    void multicastPieces();
    void nonNumericFieldsKeepTheirValues();
    void countersBeyond31Bits();
    void hugeFields_data();
    void hugeFields();
};

void WirelessInfoTest::fullReport()
{
    const auto info = parseWirelessInfo(kReport);
    QCOMPARE(info.ifindex, 9);
    // wdev stays the text "0x1", while ifindex and wiphy are compared as integers.
    QCOMPARE(info.wdev, std::string("0x1"));
    QCOMPARE(info.addr, std::string("02:51:00:3c:01:00"));
    QCOMPARE(info.type, std::string("mesh point"));
    QCOMPARE(info.wiphy, 0);
    // "36 (5180 MHz), width: 80 MHz, center1: 5210 MHz" gives channel "36", the bare frequency
    // "5180" without its unit, and width "80 MHz" ending at the comma.
    QCOMPARE(info.channel, std::string("36"));
    QCOMPARE(info.frequency, std::string("5180"));
    QCOMPARE(info.width, std::string("80 MHz"));
    QCOMPARE(info.txpower, std::string("23.00 dBm"));
    // Nine counters from ten pieces: the empty ninth piece is skipped, so 10 lands in the last
    // field.
    QCOMPARE(info.multicastTxq, (Velkor::MulticastTxq{1, 2, 3, 4, 5, 6, 7, 8, 10}));
}

void WirelessInfoTest::spacesInsteadOfTabsMatchNothing()
{
    QString report = QString::fromLatin1(kReport);
    // Only the indentation changes, yet every field comes back at its default, so spaces do not
    // count as the field indent.
    report.replace('\t', "    ");
    QCOMPARE(parseWirelessInfo(report.toStdString()), Velkor::WirelessInfo{});
}

void WirelessInfoTest::widthNeedsAChannelLine()
{
    // A "width:" with no channel line: ifindex still parses, but channel, frequency and width all
    // stay empty.
    const auto info = parseWirelessInfo("\tifindex 3\n\tsomething width: 40 MHz\n\ttxpower 20.00 dBm\n");
    QCOMPARE(info.ifindex, 3);
    QVERIFY(info.channel.empty());
    QVERIFY(info.frequency.empty());
    QVERIFY(info.width.empty());
}

void WirelessInfoTest::widthComesFromFirstMatchAnywhere()
{
    // The earlier line's "10 MHz" wins over the channel line's "20 MHz", and its trailing space
    // and tab are trimmed.
    const auto info = parseWirelessInfo("\tnote width: 10 MHz \t\n\tchannel 6 (2437 MHz), width: 20 MHz\n");
    QCOMPARE(info.channel, std::string("6"));
    QCOMPARE(info.frequency, std::string("2437"));
    QCOMPARE(info.width, std::string("10 MHz"));
}

void WirelessInfoTest::multicastPieces_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<bool>("continues");
    // Without its two leading tabs, this row splits on tabs into 1 to 8, an empty piece and 10,
    // ten in all. Nine or eleven pieces, or an empty line where the values belong, leave the
    // counters at zero and also end the parse, so the txpower line after the block is never read.
    QTest::newRow("ten pieces, ninth empty") << "\t\t1\t2\t3\t4\t5\t6\t7\t8\t\t10" << true << true;
    QTest::newRow("nine pieces stop") << "\t\t1\t2\t3\t4\t5\t6\t7\t8\t10" << false << false;
    QTest::newRow("eleven pieces stop") << "\t\t1\t2\t3\t4\t5\t6\t7\t8\t\t10\t11" << false << false;
    QTest::newRow("missing values line") << "" << false << false;
}

void WirelessInfoTest::multicastPieces()
{
    QFETCH(QString, values);
    QFETCH(bool, counted);
    QFETCH(bool, continues);
    // The txpower line after the block shows whether parsing went on past the multicast values.
    const std::string report =
        "\tmulticast TXQ:\n\t\tqsz-byt\tqsz-pkt\n" + values.toStdString() + "\n\ttxpower 17.00 dBm\n";
    const auto info = parseWirelessInfo(report);
    QCOMPARE(info.multicastTxq.tx_packets, counted ? 10 : 0);
    QCOMPARE(info.multicastTxq.qsz_byt, counted ? 1 : 0);
    QCOMPARE(info.txpower, continues ? std::string("17.00 dBm") : std::string());
}

void WirelessInfoTest::nonNumericFieldsKeepTheirValues()
{
    // Non-numeric values leave ifindex and wiphy at zero, a field line with no space is ignored,
    // and a channel line without a number leaves channel empty.
    const auto info = parseWirelessInfo("\tifindex x\n\twiphy y\n\tab\n\tchannel none\n");
    QCOMPARE(info.ifindex, 0);
    QCOMPARE(info.wiphy, 0);
    QVERIFY(info.channel.empty());
}

void WirelessInfoTest::countersBeyond31Bits()
{
    // The kernel's unsigned 32-bit counters, printed as such.
    const auto info =
        parseWirelessInfo("\tmulticast TXQ:\n\t\th\n\t\t2147483648\t0\t1\t0\t0\t0\t0\t4294967295\t\t3000000000\n");
    // 2147483648 is 2^31 and 4294967295 is 2^32 − 1, so the counters hold more than a signed
    // 32-bit int; the column-name line here is just "h".
    QCOMPARE(info.multicastTxq.qsz_byt, 2147483648LL);
    QCOMPARE(info.multicastTxq.tx_bytes, 4294967295LL);
    QCOMPARE(info.multicastTxq.tx_packets, 3000000000LL);
}

// Radio-controlled text of any length: once parsed with a recursive engine, a long
// value overflowed the stack. Each row is also far past what that engine survived.
void WirelessInfoTest::hugeFields_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("frequency");
    QTest::addColumn<QByteArray>("width");
    const QByteArray longText(100'000, 'x');
    const QByteArray digits(100'000, '7');
    const QByteArray blanks(100'000, ' ');
    // The width runs up to ", center1", so all 100 000 letters come back.
    QTest::newRow("100 kB width") << "\tchannel 6 (2437 MHz), width: " + longText + ", center1: 2437 MHz\n"
                                  << QByteArray("6") << QByteArray("2437") << longText;
    QTest::newRow("100 kB channel number") << "\tchannel " + digits + " (5180 MHz), width: 20 MHz\n"
                                           << digits << QByteArray("5180") << QByteArray("20 MHz");
    // Runs of 100 000 blanks between every token still yield channel 36, frequency 5180 and width
    // "40 MHz".
    QTest::newRow("100 kB of blanks") << "\tchannel" + blanks + "36" + blanks + "(" + blanks + "5180" + blanks +
                                             "MHz), width:" + blanks + "40 MHz" + blanks + "\n"
                                      << QByteArray("36") << QByteArray("5180") << QByteArray("40 MHz");
    // A channel line that is only the word repeated, with no number, leaves all three fields
    // empty.
    QTest::newRow("channel word repeated") << "\tchannel" + QByteArray("channel ").repeated(20'000) + "\n"
                                           << QByteArray() << QByteArray() << QByteArray();
    // 50 000 channel lines give channel 1 and 2412 MHz; none has "width:", so width stays empty.
    QTest::newRow("many channel lines, no width") << QByteArray("\tchannel 1 (2412 MHz)\n").repeated(50'000)
                                                  << QByteArray("1") << QByteArray("2412") << QByteArray();
}

void WirelessInfoTest::hugeFields()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, frequency);
    QFETCH(QByteArray, width);
    const auto info = parseWirelessInfo(report.toStdString());
    QCOMPARE(QByteArray::fromStdString(info.channel), channel);
    QCOMPARE(QByteArray::fromStdString(info.frequency), frequency);
    QCOMPARE(QByteArray::fromStdString(info.width), width);
}

// Runs the slots in declared order under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(WirelessInfoTest)
#include "tst_wirelessinfo.moc"
