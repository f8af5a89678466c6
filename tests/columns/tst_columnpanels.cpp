// The panels the device columns are built from: value, frequency, connection, information
// and association panels, the add-device form and the icon picker.
#include <AddDevice.h>
#include <AgeText.h>
#include <AssociationsComponent.h>
#include <ClickCard.h>
#include <ConnectionComponent.h>
#include <FrequencyComponent.h>
#include <IconPicker.h>
#include <InformationComponent.h>
#include <RequestIndicators.h>
#include <SignalBars.h>
#include <UpdatePayload.h>
#include <ValueConfigComponent.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace VelkorGUI;

namespace {

// Wraps a value as the success side of the result. The default empty QVariant stands in for
// results that carry nothing, as a finished set does at 220 and 364.
QVariantResult ok(const QVariant &value = {})
{
    // Relies on the implicit conversion of a plain value into the success side of the
    // expected-style result.
    return value;
}
QVariantResult failed(const char *message)
{
    // Builds the error side with kind Invalid and code -1. The panels put the message text after
    // their own prefix in warnings, so each QTest::ignoreMessage below must repeat it word for
    // word.
    return std::unexpected(Velkor::Error{Velkor::ErrorKind::Invalid, -1, message});
}

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    // findChildren searches the whole subtree, so nested buttons count too. The first exact text
    // match wins, and nullptr means no match, which lets QVERIFY test for presence.
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QStringList entries(const QComboBox *box)
{
    QStringList list;
    // Collects every item in index order, including the leading "---" placeholder, so one
    // comparison pins the whole list.
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

bool ageIsFresh(const QString &text)
{
    return text == "0 sec ago" || text == "1 sec ago";
}

Velkor::SupportedFrequencies band2450()
{
    return {"XX-2450-YY", {{1, 2412}, {6, 2437}}, {10, 20}};
}
Velkor::SupportedFrequencies band5800()
{
    return {"5800", {{149, 5745}, {157, 5785}}, {20, 40}};
}

Velkor::Association station(const char *mac, int signal, int noise)
{
    // Only mac, signal and noise are set. SNR throughout is signal minus noise, so (-60, -95)
    // gives 35.
    Velkor::Association a;
    a.mac = mac;
    a.signal = signal;
    a.noise = noise;
    return a;
}

// The three boxes of a frequency panel, in layout order.
struct FrequencyBoxes {
    explicit FrequencyBoxes(FrequencyComponent *panel)
    {
        // Expects at least three combo boxes and takes them in the order findChildren returns
        // them. A panel with fewer would trip QList's bounds check.
        const auto boxes = panel->findChildren<QComboBox *>();
        band = boxes.at(0);
        channel = boxes.at(1);
        bandwidth = boxes.at(2);
    }
    // Current texts in band, channel, bandwidth order, so one QStringList comparison checks the
    // whole selection.
    QStringList shown() const { return {band->currentText(), channel->currentText(), bandwidth->currentText()}; }
    // The three pointers are owned by the panel's widget tree and are valid only while that panel
    // lives.
    QComboBox *band;
    QComboBox *channel;
    QComboBox *bandwidth;
};

} // namespace

// Qt Test runs each private slot as a test function. A slot ending in _data feeds rows to the slot
// of the same name before it, and initTestCase runs once before all of them.
class ColumnPanelsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test function. The spies and the QVariant::fromValue/value calls below
    // carry the project's own types, such as Frequency, association vectors and RadioInfo
    // pointers.
    void initTestCase() { registerMetaTypes(); }

    void valueStartsEmpty();
    void valueSendsTypedTextVerbatim_data();
    void valueSendsTypedTextVerbatim();
    void valueShowsReadingAndAge();
    void valueSetOutcomes();
    void valueIndicatorOnlyInSingleMode();
    void valueNoteUnderlinesTitle();
    void ageTicksOnlyWhileVisible();

    void frequencyChoicesFromSupportedList();
    void frequencyLaterEntryOfSameBandWins();
    void frequencyShowsReadingWithoutBand();
    void frequencyEmptyBandLeavesBoxesAlone();
    void frequencySendNeedsAllThreeChoices();
    void frequencySetOutcomes();
    void frequencyNewListReplacesOldBands();
    void frequencyBaseRadioNotice();

    void connectionSnrFromWeakestStation_data();
    void connectionSnrFromWeakestStation();
    void connectionFollowsUpdates();

    void informationFactsAndName();

    void associationCardsAndClicks();
    void associationUpdateRebuildsList();

    void addDeviceEmitsRadioAndClears();
    void addDeviceRefusesBadHost_data();
    void addDeviceRefusesBadHost();
    void addDeviceValidatorBlocksLetters();
    void addDevicePasswordToggle();
    void addDeviceIconChoice();
    void iconPickerGrid();
};

// ---- value panel -------------------------------------------------------------

void ColumnPanelsTest::valueStartsEmpty()
{
    // Arguments are title, request type, no initial reading and single-device mode.
    ValueConfigComponent panel("MCS", RequestType::MCS_SET, std::nullopt, PanelType::SINGLE);
    QCOMPARE(panel.findChild<QPushButton *>("value-config")->text(), QStringLiteral("---"));
    QCOMPARE(panel.findChild<QLabel *>("time-since")->text(), QString());
    // An empty input means automatic, so until something is typed the send button reads "Send
    // Auto".
    QVERIFY(buttonWithText(&panel, "Send Auto"));
}

void ColumnPanelsTest::valueSendsTypedTextVerbatim_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("number") << "7";
    QTest::newRow("nothing: automatic") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("out of range") << "99";
    QTest::newRow("negative") << "-1";
    // Quotes and a command separator, to check that the text is forwarded with nothing escaped or
    // stripped.
    QTest::newRow("quotes") << "7\"; reboot '";
    // 5000 characters, to check that no length cap applies before the signal.
    QTest::newRow("very long") << QString(5000, QLatin1Char('9'));
}

void ColumnPanelsTest::valueSendsTypedTextVerbatim()
{
    QFETCH(QString, typed);
    ValueConfigComponent panel("MCS", RequestType::MCS_SET, TimestampedValue<int>{5, QDateTime::currentDateTime()},
                               PanelType::SINGLE);
    // Shown, so that the isVisible checks on the input and the value button reflect the panel's
    // own switching; unshown widgets are never visible.
    panel.show();
    QSignalSpy sets(&panel, &ValueConfigComponent::requestValueSet);
    auto *valueButton = panel.findChild<QPushButton *>("value-config");
    auto *input = panel.findChild<QLineEdit *>();

    // A press on the value button swaps it for the line edit.
    QTest::mousePress(valueButton, Qt::LeftButton);
    QVERIFY(input->isVisible());
    QTest::keyClicks(input, typed);
    // The button label follows the input: empty text gives "Send Auto", anything else gives
    // "Send".
    QVERIFY(buttonWithText(&panel, typed.isEmpty() ? "Send Auto" : "Send"));
    panel.sendPressed();

    // The panel judges nothing: the backend parses and reports what it cannot use.
    QCOMPARE(sets.size(), 1);
    // The signal's first argument is the raw typed text, even for the letters and out-of-range
    // rows.
    QCOMPARE(sets.at(0).at(0).toString(), typed);
    // After a send the old reading is replaced by "---" until a read-back arrives. The input is
    // hidden again, cleared, and the button is back to "Send Auto".
    QCOMPARE(valueButton->text(), QStringLiteral("---"));
    QVERIFY(valueButton->isVisible());
    QVERIFY(buttonWithText(&panel, "Send Auto"));
    QVERIFY(input->text().isEmpty());
}

void ColumnPanelsTest::valueShowsReadingAndAge()
{
    ValueConfigComponent panel("Power", RequestType::POWER_SET, std::nullopt, PanelType::SINGLE);
    // A successful get of 20 shows as the button text and stamps the age at now.
    panel.resultValueGet(ok(20));
    QCOMPARE(panel.findChild<QPushButton *>("value-config")->text(), QStringLiteral("20"));
    QVERIFY(ageIsFresh(panel.findChild<QLabel *>("time-since")->text()));

    // ignoreMessage must come before the call that logs. A failed get only warns and keeps the
    // last reading, so currentValue stays 20.
    QTest::ignoreMessage(QtWarningMsg, "Failed to get value: radio unreachable");
    panel.resultValueGet(failed("radio unreachable"));
    QCOMPARE(panel.currentValue(), std::optional<int>(20));

    // An initial value carries its own age.
    ValueConfigComponent old("MCS", RequestType::MCS_SET,
                             TimestampedValue<int>{3, QDateTime::currentDateTime().addSecs(-130)}, PanelType::SINGLE);
    QCOMPARE(old.findChild<QPushButton *>("value-config")->text(), QStringLiteral("3"));
    // The timestamp is 130 s old, which is 2 whole minutes and 10 s, and the label shows "2 mins
    // ago" at once, before any tick.
    QCOMPARE(old.findChild<QLabel *>("time-since")->text(), QStringLiteral("2 mins ago"));
}

void ColumnPanelsTest::valueSetOutcomes()
{
    ValueConfigComponent panel("MCS", RequestType::MCS_SET, std::nullopt, PanelType::SINGLE);
    auto *valueButton = panel.findChild<QPushButton *>("value-config");

    QTest::ignoreMessage(QtWarningMsg, "Failed to set value: Failed to parse MCS value");
    panel.resultValueSet(failed("Failed to parse MCS value"));
    // A refused set with no earlier reading has nothing to restore, so the placeholder stays.
    QCOMPARE(valueButton->text(), QStringLiteral("---")); // nothing known to fall back on

    panel.resultValueGet(ok(20));
    // Sending with a reading of 20 hides it behind "---" while the set is in flight.
    panel.sendPressed();
    QCOMPARE(valueButton->text(), QStringLiteral("---"));
    QTest::ignoreMessage(QtWarningMsg, "Failed to set value: Failed to parse MCS value");
    panel.resultValueSet(failed("Failed to parse MCS value"));
    // The refused set brings back the last reading, 20.
    QCOMPARE(valueButton->text(), QStringLiteral("20")); // the refused value never showed

    panel.resultValueSet(ok());
    QCOMPARE(valueButton->text(), QStringLiteral("---")); // the new value comes with the read-back
    // After a successful set the button shows "---" while currentValue still reports the earlier
    // 20, so the two can differ until the read-back.
    QCOMPARE(panel.currentValue(), std::optional<int>(20));
}

void ColumnPanelsTest::valueIndicatorOnlyInSingleMode()
{
    ValueConfigComponent single("MCS", RequestType::MCS_SET, std::nullopt, PanelType::SINGLE);
    auto *singleDisplay = single.findChild<RequestDisplay *>();
    single.sendPressed();
    // In single mode a send records the panel's own request type in its RequestDisplay.
    QCOMPARE(singleDisplay->requests().keys(), QList<RequestType>{RequestType::MCS_SET});
    single.requestResolved(RequestType::MCS_SET, Status::SUCCESS);
    // requestResolved then updates that entry's status in place.
    QCOMPARE(singleDisplay->requests().value(RequestType::MCS_SET).status, Status::SUCCESS);

    ValueConfigComponent multi("MCS", RequestType::MCS_SET, std::nullopt, PanelType::MULTI);
    auto *multiDisplay = multi.findChild<RequestDisplay *>();
    QSignalSpy sets(&multi, &ValueConfigComponent::requestValueSet);
    // In multi mode the value is still emitted, but neither this send nor an outside
    // requestStarted (238) adds anything to the display, and its icon stays hidden.
    multi.sendPressed();
    multi.requestStarted(RequestType::MCS_GET, {QDateTime::currentDateTime(), Status::IN_PROGRESS, {}});
    QCOMPARE(sets.size(), 1);
    QVERIFY(multiDisplay->requests().isEmpty());
    QVERIFY(!multiDisplay->isIconShown());
}

void ColumnPanelsTest::valueNoteUnderlinesTitle()
{
    ValueConfigComponent panel("MCS", RequestType::MCS_SET, std::nullopt, PanelType::SINGLE);
    QLabel *title = nullptr;
    // Finds the title by its text; if several labels matched, the last one would be kept.
    for (QLabel *label : panel.findChildren<QLabel *>())
        if (label->text() == "MCS")
            title = label;
    QVERIFY(title);
    panel.setNote("No associations - current value unavailable");
    // A non-empty note underlines the title through its style sheet, puts the note in its tooltip
    // and sets the what's-this cursor.
    QVERIFY(title->styleSheet().contains("underline"));
    QCOMPARE(title->toolTip(), QStringLiteral("No associations - current value unavailable"));
    QCOMPARE(title->cursor().shape(), Qt::WhatsThisCursor);
    // An empty string removes the underline and the tooltip. The cursor is not checked after
    // clearing.
    panel.setNote(QString());
    QVERIFY(!title->styleSheet().contains("underline"));
    QVERIFY(title->toolTip().isEmpty());
}

void ColumnPanelsTest::ageTicksOnlyWhileVisible()
{
    // A parent window, so the test can hide an ancestor as well as the panel itself.
    QWidget window;
    // The window owns the panel through the parent argument and deletes it on scope exit.
    auto *panel = new ValueConfigComponent("MCS", RequestType::MCS_SET, std::nullopt, PanelType::SINGLE, &window);
    auto *ticker = panel->findChild<AgeTicker *>();
    QVERIFY(ticker);
    window.show();
    // Shown but holding no reading, the ticker stays idle.
    QVERIFY(!ticker->isRunning()); // nothing to age yet
    panel->resultValueGet(ok(4));
    QVERIFY(ticker->isRunning());
    window.hide();
    // Hiding an ancestor stops the ticker, and showing it again at 273 restarts it.
    QVERIFY(!ticker->isRunning()); // an age nobody sees costs nothing
    window.show();
    QVERIFY(ticker->isRunning());
    panel->hide();
    // Hiding the panel itself also stops the ticker.
    QVERIFY(!ticker->isRunning());
}

// ---- frequency panel ---------------------------------------------------------

void ColumnPanelsTest::frequencyChoicesFromSupportedList()
{
    FrequencyComponent panel(std::nullopt, {band2450(), band5800()});
    FrequencyBoxes boxes(&panel);
    // The band box holds the placeholder, then one "<n> MHz" entry per band, in the order the list
    // gives them.
    QCOMPARE(entries(boxes.band), QStringList({"---", "2450 MHz", "5800 MHz"}));
    QCOMPARE(boxes.shown(), QStringList({"---", "---", "---"}));
    // Choosing a band fills the channel box as "number (MHz)" and the bandwidth box as "n MHz",
    // each after its own placeholder.
    boxes.band->setCurrentText("2450 MHz");
    QCOMPARE(entries(boxes.channel), QStringList({"---", "1 (2412 MHz)", "6 (2437 MHz)"}));
    QCOMPARE(entries(boxes.bandwidth), QStringList({"---", "10 MHz", "20 MHz"}));

    // A reading selects its entries, and its age shows at once.
    FrequencyComponent withValue(
        TimestampedValue<Velkor::Frequency>{{"5800", 157, 5785, 40}, QDateTime::currentDateTime().addSecs(-7200)},
        {band2450(), band5800()});
    QCOMPARE(FrequencyBoxes(&withValue).shown(), QStringList({"5800 MHz", "157 (5785 MHz)", "40 MHz"}));
    // A reading 7200 s old is 2 hours, so the label reads "2 hrs ago" straight after construction.
    QCOMPARE(withValue.findChild<QLabel *>("time-since")->text(), QStringLiteral("2 hrs ago"));
}

void ColumnPanelsTest::frequencyLaterEntryOfSameBandWins()
{
    // Two entries name the 2450 band. Only one band entry appears, and the later entry's channel
    // 11 and bandwidth 5 replace the earlier ones rather than being merged with them.
    FrequencyComponent panel(std::nullopt, {band2450(), {"QM-2450-2K", {{11, 2462}}, {5}}});
    FrequencyBoxes boxes(&panel);
    QCOMPARE(entries(boxes.band), QStringList({"---", "2450 MHz"}));
    boxes.band->setCurrentText("2450 MHz");
    QCOMPARE(entries(boxes.channel), QStringList({"---", "11 (2462 MHz)"}));
    QCOMPARE(entries(boxes.bandwidth), QStringList({"---", "5 MHz"}));
}

void ColumnPanelsTest::frequencyShowsReadingWithoutBand()
{
    FrequencyComponent panel(std::nullopt, {band2450()});
    FrequencyBoxes boxes(&panel);
    QSignalSpy enabled(&panel, &FrequencyComponent::sendEnabledChanged);
    // The band "N/A" matches no listed band. The band box stays at the placeholder, while the
    // channel and bandwidth are still shown from the reading.
    panel.resultValueGet(ok(QVariant::fromValue(Velkor::Frequency{"N/A", 36, 5180, 20})));
    QCOMPARE(boxes.shown(), QStringList({"---", "36 (5180 MHz)", "20 MHz"}));
    QVERIFY(!panel.sendEnabled()); // such a reading can be seen but not sent back
}

void ColumnPanelsTest::frequencyEmptyBandLeavesBoxesAlone()
{
    FrequencyComponent panel(TimestampedValue<Velkor::Frequency>{{"2450", 6, 2437, 20}, QDateTime::currentDateTime()},
                             {band2450()});
    FrequencyBoxes boxes(&panel);
    const QStringList before = boxes.shown();
    QTest::ignoreMessage(QtCriticalMsg,
                         "Failed to convert frequency to display format- Error: Frequency band is empty");
    // An empty band is reported as a critical message, and all three boxes keep what they showed
    // before.
    panel.resultValueGet(ok(QVariant::fromValue(Velkor::Frequency{"", 1, 2412, 10})));
    QCOMPARE(boxes.shown(), before);
}

void ColumnPanelsTest::frequencySendNeedsAllThreeChoices()
{
    FrequencyComponent panel(std::nullopt, {band2450()});
    FrequencyBoxes boxes(&panel);
    QSignalSpy sends(&panel, &FrequencyComponent::requestValueSet);
    // Send is enabled only when all three boxes hold a real choice; each partial step is checked
    // to stay disabled.
    QVERIFY(!panel.sendEnabled());
    boxes.band->setCurrentText("2450 MHz");
    QVERIFY(!panel.sendEnabled());
    boxes.channel->setCurrentText("6 (2437 MHz)");
    QVERIFY(!panel.sendEnabled());
    boxes.bandwidth->setCurrentText("20 MHz");
    QVERIFY(panel.sendEnabled());

    panel.sendPressed();
    QCOMPARE(sends.size(), 1);
    const auto sent = sends.at(0).at(0).value<Velkor::Frequency>();
    // The request carries band "2450" taken from the model text, channel 6 and bandwidth 20. The
    // MHz field, 2437 in a reading, is left 0 when sent.
    QCOMPARE(sent, (Velkor::Frequency{"2450", 6, 0, 20}));
    QCOMPARE(boxes.shown(), QStringList({"2450 MHz", "6 (2437 MHz)", "20 MHz"})); // kept after sending

    boxes.band->setCurrentText("---");
    // Going back to the band placeholder resets the channel and bandwidth boxes too.
    QCOMPARE(boxes.shown(), QStringList({"---", "---", "---"}));
    QVERIFY(!panel.sendEnabled());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to convert frequency to request format"));
    panel.sendPressed();
    // Pressing send in this state only logs a warning; the emission count stays 1.
    QCOMPARE(sends.size(), 1);
}

void ColumnPanelsTest::frequencySetOutcomes()
{
    FrequencyComponent panel(TimestampedValue<Velkor::Frequency>{{"2450", 6, 2437, 20}, QDateTime::currentDateTime()},
                             {band2450(), band5800()});
    FrequencyBoxes boxes(&panel);
    QSignalSpy gets(&panel, &FrequencyComponent::requestValueGet);
    panel.resultValueSet(ok());
    QCOMPARE(gets.size(), 1);
    // A successful set immediately asks for a fresh read through requestValueGet, with 0 as its
    // argument.
    QCOMPARE(gets.at(0).at(0).toInt(), 0);

    boxes.band->setCurrentText("5800 MHz");
    boxes.channel->setCurrentText("149 (5745 MHz)");
    QTest::ignoreMessage(QtWarningMsg, "Failed to set frequency: Channel '149' not found in supported frequencies");
    panel.resultValueSet(failed("Channel '149' not found in supported frequencies"));
    // A refused set puts the boxes back to the stored reading, 2450/6/20, undoing the user's
    // unsent 5800 choice, and no extra read is requested.
    QCOMPARE(boxes.shown(), QStringList({"2450 MHz", "6 (2437 MHz)", "20 MHz"}));
    QCOMPARE(gets.size(), 1);
}

void ColumnPanelsTest::frequencyNewListReplacesOldBands()
{
    // The multi-device column passes the bands the selection shares; a band a newly selected
    // radio lacks must no longer be offered.
    FrequencyComponent panel(std::nullopt, {band2450(), band5800()});
    FrequencyBoxes boxes(&panel);
    boxes.band->setCurrentText("5800 MHz");
    boxes.channel->setCurrentText("157 (5785 MHz)");
    boxes.bandwidth->setCurrentText("40 MHz");
    QVERIFY(panel.sendEnabled());

    // A new list that still contains the selected band keeps the selection and the send state,
    // even though the order has changed.
    panel.setSupportedFrequencies({band5800(), band2450()});
    QCOMPARE(boxes.shown(), QStringList({"5800 MHz", "157 (5785 MHz)", "40 MHz"})); // still offered: kept
    QVERIFY(panel.sendEnabled());

    // Once the selected band drops out of the list, all three boxes reset and send is disabled.
    panel.setSupportedFrequencies({band2450()});
    QCOMPARE(entries(boxes.band), QStringList({"---", "2450 MHz"}));
    QCOMPARE(boxes.shown(), QStringList({"---", "---", "---"}));
    QVERIFY(!panel.sendEnabled());

    panel.setSupportedFrequencies({});
    // An empty list leaves only the placeholder.
    QCOMPARE(entries(boxes.band), QStringList({"---"}));

    // A radio's reading on a band its new list lacks leaves no stale channels behind.
    FrequencyComponent reading(
        TimestampedValue<Velkor::Frequency>{{"5800", 157, 5785, 40}, QDateTime::currentDateTime()},
        {band2450(), band5800()});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^5800 MHz could not be found"));
    reading.setSupportedFrequencies({band2450()});
    QCOMPARE(FrequencyBoxes(&reading).shown(), QStringList({"---", "---", "---"}));
    QCOMPARE(FrequencyBoxes(&reading).channel->count(), 1);
}

void ColumnPanelsTest::frequencyBaseRadioNotice()
{
    FrequencyComponent panel(std::nullopt, {});
    auto *notice = panel.findChild<QLabel *>("warning-label");
    // isHidden reads the label's own hide flag, so these checks work without showing the panel.
    QVERIFY(notice->isHidden());
    panel.setHasBaseRadio(false);
    QVERIFY(!notice->isHidden());
    QCOMPARE(notice->text(), QStringLiteral("No base radio selected. Set a base radio in single device config to use "
                                            "frequency sync."));
    panel.setHasBaseRadio(true);
    QVERIFY(notice->isHidden());
}

// ---- connection, information, associations ------------------------------------

void ColumnPanelsTest::connectionSnrFromWeakestStation_data()
{
    QTest::addColumn<std::vector<Velkor::Association>>("stations");
    QTest::addColumn<QString>("snr");
    QTest::addColumn<int>("bars");
    // Worked SNRs: -70 - (-95) = 25 and -83 - (-95) = 12. The weaker, 12, is shown, and bars equal
    // it.
    QTest::newRow("weakest of two") << std::vector{station("a", -70, -95), station("b", -83, -95)} << "12" << 12;
    // -40 - (-95) = 55 is shown in full, but the bar strength is capped at 40.
    QTest::newRow("strong clamps bars") << std::vector{station("a", -40, -95)} << "55" << 40;
    // -98 - (-95) = -3 is shown as negative text, while the bars floor at 0.
    QTest::newRow("negative") << std::vector{station("a", -98, -95)} << "-3" << 0;
}

void ColumnPanelsTest::connectionSnrFromWeakestStation()
{
    QFETCH(std::vector<Velkor::Association>, stations);
    QFETCH(QString, snr);
    QFETCH(int, bars);
    ConnectionComponent panel(stations, Status::SUCCESS);
    QCOMPARE(panel.snrText(), snr);
    QCOMPARE(panel.barsStrength(), bars);
    QCOMPARE(panel.findChild<SignalBars *>()->strength(), bars);
    QVERIFY(panel.snrSectionVisible());
    // A SUCCESS status reads "Connected".
    QCOMPARE(panel.statusText(), QStringLiteral("Connected"));
}

void ColumnPanelsTest::connectionFollowsUpdates()
{
    ConnectionComponent panel({}, Status::IN_PROGRESS);
    QCOMPARE(panel.statusText(), QStringLiteral("In Progress"));
    // An in-progress status with no stations hides the SNR section.
    QVERIFY(!panel.snrSectionVisible());

    panel.associationUpdateReceived(ok(QVariant::fromValue(std::vector{station("a", -60, -95)})));
    QVERIFY(panel.snrSectionVisible());
    // One station at (-60, -95) gives an SNR of 35.
    QCOMPARE(panel.snrText(), QStringLiteral("35"));
    panel.associationUpdateReceived(ok(QVariant::fromValue(std::vector<Velkor::Association>{})));
    QVERIFY(!panel.snrSectionVisible());
    // An empty association list hides the section and resets the text to "0".
    QCOMPARE(panel.snrText(), QStringLiteral("0"));

    // A success with an empty payload also counts as connected.
    panel.connectionUpdateReceived(ok()); // a finished ESTABLISH_CONNECTION carries nothing
    QCOMPARE(panel.statusText(), QStringLiteral("Connected"));
    QTest::ignoreMessage(QtWarningMsg, "Failed to update connection to device: timed out");
    panel.connectionUpdateReceived(failed("timed out"));
    // A failure warns with the error text and switches the status to "Connection failed". A later
    // payload holding Status::SUCCESS (465) restores "Connected".
    QCOMPARE(panel.statusText(), QStringLiteral("Connection failed"));
    panel.connectionUpdateReceived(ok(QVariant::fromValue(Status::SUCCESS)));
    QCOMPARE(panel.statusText(), QStringLiteral("Connected"));
}

void ColumnPanelsTest::informationFactsAndName()
{
    RadioInfo radio;
    radio.host = "127.0.0.9";
    InformationComponent panel(&radio);
    for (const char *key : {"MAC", "Model", "System", "Kernel", "Type"})
        QCOMPARE(panel.fact(key), QStringLiteral("\u2014"));
    QCOMPARE(panel.fact("Host"), QStringLiteral("127.0.0.9"));

    Velkor::Firmware firmware;
    // Markup in the model text, used to check at 486 that every value label shows it literally as
    // plain text.
    firmware.model = "<b>QM</b> 2450";
    firmware.system = "ARMv7";
    firmware.kernel = "5.15.1";
    panel.resultFirmwareGet(ok(QVariant::fromValue(firmware)));
    QCOMPARE(panel.fact("Model"), QStringLiteral("<b>QM</b> 2450"));
    QCOMPARE(panel.fact("Kernel"), QStringLiteral("5.15.1"));
    // A fact the firmware reply leaves unset stays at the dash.
    QCOMPARE(panel.fact("MAC"), QStringLiteral("\u2014"));
    for (QLabel *label : panel.findChildren<QLabel *>("form-value"))
        QCOMPARE(label->textFormat(), Qt::PlainText); // radio data is never markup

    QSignalSpy edits(&panel, &InformationComponent::nameEdited);
    // Setting the name from code updates the field without emitting nameEdited.
    panel.editName("Mast 2");
    QCOMPARE(panel.nameText(), QStringLiteral("Mast 2"));
    QCOMPARE(edits.size(), 0);
    auto *nameEdit = panel.findChild<QLineEdit *>();
    QTest::keyClicks(nameEdit, "ab");
    // Typing emits once per keystroke with the full text, "Mast 2a" and then "Mast 2ab", so the
    // second emission is at index 1.
    QCOMPARE(edits.size(), 2);
    QCOMPARE(edits.at(1).at(0).toString(), QStringLiteral("Mast 2ab"));
}

void ColumnPanelsTest::associationCardsAndClicks()
{
    const auto resolver = [](const QString &host) -> std::optional<QString> {
        // Resolves one known host to a name and returns nullopt for any other.
        return host == "10.238.68.85" ? std::optional<QString>("North mast") : std::nullopt;
    };
    AssociationsComponent panel(
        TimestampedValue<std::vector<Velkor::Association>>{
            {station("02:11:22:33:44:55", -60, -95), station("aa:bb:cc:dd:ee:ff", -90, -95)},
            QDateTime::currentDateTime()},
        resolver);
    // Given a size and shown, so the cards have geometry and receive the simulated mouse events.
    panel.resize(320, 400);
    panel.show();
    QCOMPARE(panel.cardCount(), 2);
    QVERIFY(!panel.showsEmptyNote());
    const auto cards = panel.findChildren<ClickCard *>();
    QVERIFY(cards.at(0)->findChild<QLabel *>("name"));
    QCOMPARE(cards.at(0)->findChild<QLabel *>("name")->text(), QStringLiteral("North mast"));
    // A station the resolver cannot name gets no "name" label at all, rather than an empty one.
    QVERIFY(!cards.at(1)->findChild<QLabel *>("name"));

    QSignalSpy clicks(&panel, &AssociationsComponent::associationClicked);
    QTest::mouseClick(cards.at(0), Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    // A left click emits the host the resolver knew.
    QCOMPARE(clicks.at(0).at(0).toString(), QStringLiteral("10.238.68.85"));
    // Pressing and letting go outside the card takes the click back.
    QTest::mousePress(cards.at(1), Qt::LeftButton);
    // Releasing outside the card, at (-5, -5), cancels the press, and a right click (526) emits
    // nothing either.
    QTest::mouseRelease(cards.at(1), Qt::LeftButton, {}, QPoint(-5, -5));
    QCOMPARE(clicks.size(), 1);
    QTest::mouseClick(cards.at(1), Qt::RightButton);
    QCOMPARE(clicks.size(), 1);
}

void ColumnPanelsTest::associationUpdateRebuildsList()
{
    AssociationsComponent panel(std::nullopt, {});
    // With no reading yet, neither cards nor the empty note are shown, and the age is blank.
    QVERIFY(!panel.showsEmptyNote()); // not read yet: nothing is known
    QCOMPARE(panel.cardCount(), 0);
    QCOMPARE(panel.findChild<QLabel *>("time-since")->text(), QString());

    // With no resolver the update logs a critical message but still builds the card.
    QTest::ignoreMessage(QtCriticalMsg, "Name resolver function has not been injected");
    panel.updateAssociations({station("02:11:22:33:44:55", -60, -95)});
    QCOMPARE(panel.cardCount(), 1);
    QVERIFY(!panel.showsEmptyNote());
    QVERIFY(ageIsFresh(panel.findChild<QLabel *>("time-since")->text()));
    panel.updateAssociations({});
    QCOMPARE(panel.cardCount(), 0);
    // A known-empty update shows the note, which distinguishes "no stations" from "not read yet".
    QVERIFY(panel.showsEmptyNote());
}

// ---- add-device form and icon picker -----------------------------------------

void ColumnPanelsTest::addDeviceEmitsRadioAndClears()
{
    // Host prefilled, no credentials, no parent widget.
    AddDevice form("192.168.1.20", "", "", nullptr);
    QSignalSpy added(&form, &AddDevice::addRadio);
    QTest::ignoreMessage(QtInfoMsg, "Device creation request sent - 192.168.1.20");
    form.addRadioPressed();
    QCOMPARE(added.size(), 1);
    // The signal carries a raw RadioInfo pointer. The unique_ptr here takes ownership so that the
    // test deletes it.
    const std::unique_ptr<RadioInfo> radio(added.at(0).at(0).value<RadioInfo *>());
    // The name is set to an empty string rather than left unset, and the icon falls back to the
    // default path.
    QCOMPARE(radio->name, std::optional<QString>(QString())); // set, though empty
    QCOMPARE(radio->iconPath, std::optional<QString>(":/resources/icons/DrainStation_WT.svg"));
    QCOMPARE(radio->host, QStringLiteral("192.168.1.20"));
    QCOMPARE(radio->username, QString());
    QCOMPARE(radio->state, DeviceState::ACTIVE);
    QVERIFY(!radio->isBase && !radio->loadedFromSettings);
    // A new radio is active, not base, not loaded from settings, and holds no readings or bands.
    QVERIFY(!radio->mcs && !radio->frequency && !radio->associations && radio->supportedFrequencies.empty());
    for (QLineEdit *edit : form.findChildren<QLineEdit *>())
        QVERIFY(edit->text().isEmpty());

    // Credentials pass through exactly as typed, quotes and all.
    AddDevice prefilled("10.0.0.1", "ad\"min", "p'w d", nullptr);
    QSignalSpy second(&prefilled, &AddDevice::addRadio);
    QTest::ignoreMessage(QtInfoMsg, "Device creation request sent - 10.0.0.1");
    prefilled.addRadioPressed();
    const std::unique_ptr<RadioInfo> other(second.at(0).at(0).value<RadioInfo *>());
    QCOMPARE(other->username, QStringLiteral("ad\"min"));
    // The credentials come through exactly as passed in, quotes and spaces included.
    QCOMPARE(other->password, QStringLiteral("p'w d"));
}

void ColumnPanelsTest::addDeviceRefusesBadHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("three octets") << "192.168.1";
    QTest::newRow("octet above 255") << "256.1.1.1";
    QTest::newRow("empty") << "";
    QTest::newRow("trailing dot") << "10.0.0.";
}

void ColumnPanelsTest::addDeviceRefusesBadHost()
{
    QFETCH(QString, host);
    AddDevice form(host, "admin", "pw", nullptr);
    QSignalSpy added(&form, &AddDevice::addRadio);
    // The second line edit in findChildren order is the host field.
    auto *hostEdit = form.findChildren<QLineEdit *>().at(1);
    QCOMPARE(hostEdit->text(), host);
    form.addRadioPressed();
    QCOMPARE(added.size(), 0);
    // A refused host marks the field with the dynamic "invalid" property and emits nothing,
    // keeping the text.
    QCOMPARE(hostEdit->property("invalid").toBool(), true);
    QCOMPARE(hostEdit->text(), host); // the form keeps what was typed
    hostEdit->selectAll();
    QTest::keyClicks(hostEdit, "1");
    // Any keystroke clears the mark, even though "1" alone is not a full address.
    QCOMPARE(hostEdit->property("invalid").toBool(), false); // typing clears the mark
}

void ColumnPanelsTest::addDeviceValidatorBlocksLetters()
{
    AddDevice form("", "", "", nullptr);
    auto *hostEdit = form.findChildren<QLineEdit *>().at(1);
    QTest::keyClicks(hostEdit, "10.a0.x0.1\"");
    QCOMPARE(hostEdit->text(), QStringLiteral("10.0.0.1"));
    QVERIFY(hostEdit->hasAcceptableInput());
}

void ColumnPanelsTest::addDevicePasswordToggle()
{
    AddDevice form("", "", "secret", nullptr);
    // The fourth line edit is the password field, toggled by the form's only tool button.
    auto *password = form.findChildren<QLineEdit *>().at(3);
    auto *toggle = form.findChild<QToolButton *>();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    toggle->click();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    toggle->click();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void ColumnPanelsTest::addDeviceIconChoice()
{
    AddDevice form("10.1.1.1", "", "", nullptr);
    QPushButton *iconButton = nullptr;
    for (QPushButton *button : form.findChildren<QPushButton *>("object-library"))
        iconButton = button;
    QVERIFY(iconButton);
    iconButton->click();
    // Clicking creates the picker as a child of the form.
    auto *picker = form.findChild<IconPicker *>();
    QVERIFY(picker);
    const auto choices = picker->findChildren<QPushButton *>();
    // Picking the fifth choice, index 4, sets that icon and closes the picker.
    choices.at(4)->click();
    QCOMPARE(form.selectedIconPath(), QStringLiteral(":/resources/icons/WalkieTalkie2_WT.svg"));
    QVERIFY(!picker->isVisible());

    QSignalSpy added(&form, &AddDevice::addRadio);
    QTest::ignoreMessage(QtInfoMsg, "Device creation request sent - 10.1.1.1");
    form.addRadioPressed();
    const std::unique_ptr<RadioInfo> radio(added.at(0).at(0).value<RadioInfo *>());
    QCOMPARE(radio->iconPath, std::optional<QString>(":/resources/icons/WalkieTalkie2_WT.svg"));
    // After sending, the form's choice resets to the default icon, while the emitted radio keeps
    // the chosen one (642).
    QCOMPARE(form.selectedIconPath(), QStringLiteral(":/resources/icons/DrainStation_WT.svg"));
}

void ColumnPanelsTest::iconPickerGrid()
{
    IconPicker picker;
    // The picker is a popup holding 12 grid items.
    QVERIFY(picker.windowFlags().testFlag(Qt::Popup));
    auto *grid = qobject_cast<QGridLayout *>(picker.layout());
    QCOMPARE(grid->count(), 12);
    QSignalSpy chosen(&picker, &IconPicker::iconSelected);
    for (int i = 0; i < 12; ++i) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        // Laid out as 3 rows of 4: item i sits at row i / 4, column i % 4, so item 6 is at row 1,
        // column 2.
        QCOMPARE(row, i / 4);
        QCOMPARE(column, i % 4);
        static_cast<QPushButton *>(grid->itemAt(i)->widget())->click();
        // Each click emits the path at the same index of deviceIconPaths; last() reads the latest
        // emission.
        QCOMPARE(chosen.last().at(0).toString(), deviceIconPaths().at(i));
    }
    QCOMPARE(deviceIconPaths().at(0), QStringLiteral(":/resources/icons/SurfaceStation_WT.svg"));
    QCOMPARE(deviceIconPaths().at(11), QStringLiteral(":/resources/icons/VideoCam_WT.svg"));
}

// Builds the application and runs every slot. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(ColumnPanelsTest)
#include "tst_columnpanels.moc"
