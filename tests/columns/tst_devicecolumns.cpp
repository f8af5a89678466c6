// The single- and multi-device columns on their own: sections, routing of updates to the
// panels, follow-up reads after sets, and the multi-device "Set".
#include <AssociationsComponent.h>
#include <ConnectionComponent.h>
#include <FrequencyComponent.h>
#include <InformationComponent.h>
#include <MultiConfig.h>
#include <PeerKeyNotice.h>
#include <PeerTrust.h>
#include <RequestIndicators.h>
#include <SingleConfig.h>
#include <UpdatePayload.h>
#include <ValueConfigComponent.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace VelkorGUI;

Q_DECLARE_METATYPE(std::optional<VelkorGUI::QVariantResult>)

namespace {

// Every fixture radio uses this host, and the column acts on an update only when the update's host
// equals it. foreignHostIgnored sends updates from a second host to check that the column ignores
// them.
const QString host = QStringLiteral("127.0.71.1");

// Returns the first child push button whose text matches exactly, in findChildren order, or
// nullptr if there is none. Callers dereference the result directly, so a renamed button crashes
// the test instead of failing a comparison.
QPushButton *button(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The signal is the noise floor plus snr, so signal minus noise equals snr. For example,
// station(22) gives signal -73 and noise -95, which the connection panel later shows as "22".
Velkor::Association station(int snr)
{
    Velkor::Association a;
    a.mac = "02:11:22:33:44:55";
    a.signal = -95 + snr;
    a.noise = -95;
    return a;
}

// An ACTIVE, connected radio whose MCS has been read as 5 and which has one station at SNR 30. It
// also has one supported frequency entry with two channels and widths 10 and 20. Tests change
// single fields of this baseline before building a column.
RadioInfo sampleRadio()
{
    RadioInfo radio;
    radio.host = host;
    radio.state = DeviceState::ACTIVE;
    radio.connectionStatus = Status::SUCCESS;
    radio.supportedFrequencies = {{"QM-2450-2K", {{1, 2412}, {6, 2437}}, {10, 20}}};
    radio.mcs = TimestampedValue<int>{5, QDateTime::currentDateTime()};
    radio.associations =
        TimestampedValue<std::vector<Velkor::Association>>{{station(30)}, QDateTime::currentDateTime()};
    return radio;
}

// The column's panels, found once.
struct Panels {
    // Relies on findChildren order: the first ValueConfigComponent is taken as MCS and the second
    // as power. If the column builds them in another order, every MCS and power check silently
    // swaps. The header is found by its object name, not by position.
    explicit Panels(SingleConfig *column)
    {
        const auto values = column->findChildren<ValueConfigComponent *>();
        mcs = values.at(0);
        power = values.at(1);
        frequency = column->findChild<FrequencyComponent *>();
        stack = column->findChild<QStackedWidget *>();
        information = column->findChild<InformationComponent *>();
        associations = column->findChild<AssociationsComponent *>();
        connection = column->findChild<ConnectionComponent *>();
        header = column->findChild<QLabel *>("section-label");
    }
    // Static because the multi-device test also needs each panel's first RequestDisplay child,
    // which holds that panel's request records.
    static RequestDisplay *indicator(QWidget *panel) { return panel->findChild<RequestDisplay *>(); }
    // The current MCS value is shown as the text of the "value-config" button, not in a label.
    QString mcsShown() const { return mcs->findChild<QPushButton *>("value-config")->text(); }

    ValueConfigComponent *mcs;
    ValueConfigComponent *power;
    FrequencyComponent *frequency;
    QStackedWidget *stack;
    InformationComponent *information;
    AssociationsComponent *associations;
    ConnectionComponent *connection;
    QLabel *header;
};

// Builds a failed result of kind Invalid with code -1. The message matters: tests that expect a
// warning match on it, for example the "refused$" pattern in setsAreReadBack.
QVariantResult failure(const char *message)
{
    return std::unexpected(Velkor::Error{Velkor::ErrorKind::Invalid, -1, message});
}

} // namespace

class DeviceColumnsTest : public QObject {
    Q_OBJECT

private slots:
    // Registers the custom types before any QSignalSpy or QFETCH has to carry StackState,
    // RequestType, Frequency and the other custom values in a QVariant.
    void initTestCase() { registerMetaTypes(); }

    void headerFallsBackToHost();
    void sectionsToggleAndReportState();
    void rememberedSectionOpensAtOnce_data();
    void rememberedSectionOpensAtOnce();
    void routingTable_data();
    void routingTable();
    void foreignHostIgnored();
    void setsAreReadBack_data();
    void setsAreReadBack();
    void requestsInProgressAtConstruction();
    void emptyAssociationsUpdate();
    void beforeTheFirstRead_data();
    void beforeTheFirstRead();
    void nameUpdate();
    void baseDeviceButton();
    void userActionsBecomeSignals();
    void keyRefusalOffersTrust();

    void multiSetNeedsAllThreeChoices();
    void multiValuesGoOutOnce();
    void multiFollowsSelectionChanges();
};

// The header is read when the column is built, so each radio state gets its own column. With only
// a host set, the header shows the host; once a name is set, the name replaces it.
void DeviceColumnsTest::headerFallsBackToHost()
{
    RadioInfo radio;
    radio.host = host;
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    QCOMPARE(Panels(&column).header->text(), host);
    QVERIFY(!button(&column, "Set as Base Device")->isEnabled()); // PASSIVE radios cannot be the base
    // Not read yet: nothing is known about its stations, so the title carries no note.
    QCOMPARE(Panels(&column).mcs->findChildren<QLabel *>().at(0)->toolTip(), QString());

    // Nothing else about the radio changes here, so the header text depends only on whether a name
    // is set.
    radio.name = "Ridge";
    SingleConfig named(&radio, {}, StackState::COLLAPSED);
    QCOMPARE(Panels(&named).header->text(), QStringLiteral("Ridge"));
}

// Section buttons act like exclusive toggles. Clicking one opens its page, clicking another
// switches pages, and clicking the open one again collapses the stack. Each of the three clicks
// emits updateStackState once, which is why exactly three states are recorded in that order.
void DeviceColumnsTest::sectionsToggleAndReportState()
{
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    // The column must be shown: isVisible on the stack is false while any ancestor is hidden, even
    // if the stack itself is not.
    column.show();
    Panels panels(&column);
    QSignalSpy states(&column, &SingleConfig::updateStackState);
    QVERIFY(panels.stack->isHidden());

    button(&column, "Information")->click();
    QVERIFY(panels.stack->isVisible());
    QCOMPARE(panels.stack->currentWidget(), panels.information);
    button(&column, "Settings")->click();
    QCOMPARE(panels.stack->currentIndex(), 0);
    QVERIFY(!button(&column, "Information")->isChecked()); // one section at a time
    button(&column, "Settings")->click();
    QVERIFY(panels.stack->isHidden());

    QCOMPARE(states.size(), 3);
    QCOMPARE(states.at(0).at(0).value<StackState>(), StackState::INFORMATION);
    QCOMPARE(states.at(1).at(0).value<StackState>(), StackState::SETTINGS);
    QCOMPARE(states.at(2).at(0).value<StackState>(), StackState::COLLAPSED);
}

// Page indexes follow the order of the section buttons: settings 0, information 1, associations 2.
// The collapsed row uses page -1 to mean the stack is hidden, and an empty "checked" name that
// matches no button.
void DeviceColumnsTest::rememberedSectionOpensAtOnce_data()
{
    QTest::addColumn<StackState>("state");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("page");
    QTest::newRow("settings") << StackState::SETTINGS << "Settings" << 0;
    QTest::newRow("information") << StackState::INFORMATION << "Information" << 1;
    QTest::newRow("associations") << StackState::ASSOCIATIONS << "Associations" << 2;
    QTest::newRow("collapsed") << StackState::COLLAPSED << "" << -1;
}

void DeviceColumnsTest::rememberedSectionOpensAtOnce()
{
    QFETCH(StackState, state);
    QFETCH(QString, checked);
    QFETCH(int, page);
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, state);
    Panels panels(&column);
    // Exactly one button, or none when collapsed, must be checked straight after construction,
    // with no click needed.
    for (const char *name : {"Settings", "Information", "Associations"})
        QCOMPARE(button(&column, name)->isChecked(), checked == name);
    QCOMPARE(panels.stack->isHidden(), page < 0);
    if (page >= 0)
        QCOMPARE(panels.stack->currentIndex(), page);
}

// Builds one row for each RequestType value from 0 up to BASE_DEVICE_SET. Only STATE_SET and
// ANNOUNCE are expected to be refused by the single column.
void DeviceColumnsTest::routingTable_data()
{
    QTest::addColumn<RequestType>("type");
    QTest::addColumn<bool>("handled");
    for (int t = 0; t <= static_cast<int>(RequestType::BASE_DEVICE_SET); ++t) {
        const auto type = static_cast<RequestType>(t);
        const bool handled = type != RequestType::STATE_SET && type != RequestType::ANNOUNCE;
        QTest::addRow("%s", qPrintable(requestTypeToString(type))) << type << handled;
    }
}

// For a refused type, handles() is false, and an update of that type logs a warning naming the
// host and type. ignoreMessage makes the test fail if that exact warning never appears.
void DeviceColumnsTest::routingTable()
{
    QFETCH(RequestType, type);
    QFETCH(bool, handled);
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    QCOMPARE(column.handles(type), handled);
    if (!handled) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("Host: " + host + " does not contain type: " + requestTypeToString(type)));
        column.updateReceived(host, type, failure("x"));
    }
}

// None of the three foreign updates may change the shown MCS or start a follow-up read. A foreign
// MCS_SET would otherwise emit getMcs.
void DeviceColumnsTest::foreignHostIgnored()
{
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    Panels panels(&column);
    QSignalSpy gets(&column, &SingleConfig::getMcs);
    column.updateReceived("127.0.71.10", RequestType::MCS_GET, QVariant(9));
    column.updateReceived("127.0.71.10", RequestType::MCS_SET, QVariant());
    column.updateReceived("127.0.71.10", RequestType::STATE_SET, QVariant()); // silently, too
    QCOMPARE(panels.mcsShown(), QStringLiteral("5"));
    QCOMPARE(gets.size(), 0);

    // The same MCS_GET from the column's own host updates the display, which proves the earlier
    // updates were dropped because of the host alone.
    column.updateReceived(host, RequestType::MCS_GET, QVariant(9));
    QCOMPARE(panels.mcsShown(), QStringLiteral("9"));
}

// Every set, whether it succeeded or failed, must be followed by the matching get, whose first
// argument is a delay. That delay is 3 for MCS and power and 1 for frequency. Plain reads trigger
// no follow-up.
void DeviceColumnsTest::setsAreReadBack_data()
{
    QTest::addColumn<RequestType>("type");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("readBack"); // the get signal emitted afterwards, or empty
    QTest::addColumn<int>("delay");
    QTest::newRow("MCS set") << RequestType::MCS_SET << true << "getMcs" << 3;
    QTest::newRow("MCS set failed") << RequestType::MCS_SET << false << "getMcs" << 3;
    QTest::newRow("power set") << RequestType::POWER_SET << true << "getPower" << 3;
    QTest::newRow("power set failed") << RequestType::POWER_SET << false << "getPower" << 3;
    QTest::newRow("frequency set") << RequestType::FREQUENCY_SET << true << "getFrequency" << 1;
    QTest::newRow("frequency set failed") << RequestType::FREQUENCY_SET << false << "getFrequency" << 1;
    QTest::newRow("MCS read") << RequestType::MCS_GET << true << "" << 0;
    QTest::newRow("frequency read failed") << RequestType::FREQUENCY_GET << false << "" << 0;
}

void DeviceColumnsTest::setsAreReadBack()
{
    QFETCH(RequestType, type);
    QFETCH(bool, succeeded);
    QFETCH(QString, readBack);
    QFETCH(int, delay);
    RadioInfo radio = sampleRadio();
    radio.frequency = TimestampedValue<Velkor::Frequency>{{"QM-2450-2K", 6, 2437, 20}, QDateTime::currentDateTime()};
    // Seeds an in-progress record for the type under test, so the panel's indicator already holds
    // an entry that the update then resolves.
    radio.requestsInProgress.insert(type, {QDateTime::currentDateTime(), Status::IN_PROGRESS, {}});
    SingleConfig column(&radio, {}, StackState::SETTINGS);
    Panels panels(&column);
    QSignalSpy mcs(&column, &SingleConfig::getMcs);
    QSignalSpy power(&column, &SingleConfig::getPower);
    QSignalSpy frequency(&column, &SingleConfig::getFrequency);

    QVariant payload;
    // Only the MCS read carries a value; every other row sends an empty QVariant, which the column
    // still treats as success.
    if (type == RequestType::MCS_GET)
        payload = 7;
    if (!succeeded)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused$"));
    column.updateReceived(host, type, succeeded ? QVariantResult(payload) : failure("refused"));

    // When no read-back is expected, this pointer lands on the frequency spy but is never used,
    // because then every spy must count zero.
    QSignalSpy *expected = readBack == "getMcs" ? &mcs : readBack == "getPower" ? &power : &frequency;
    for (QSignalSpy *spy : {&mcs, &power, &frequency})
        QCOMPARE(spy->size(), readBack.isEmpty() || spy != expected ? 0 : 1);
    if (!readBack.isEmpty())
        QCOMPARE(expected->at(0).at(0).toInt(), delay);

    // MCS set and get go to the MCS panel and power set to the power panel. Both frequency types
    // fall through to the frequency panel.
    QWidget *panel = type == RequestType::MCS_SET || type == RequestType::MCS_GET ? static_cast<QWidget *>(panels.mcs)
                     : type == RequestType::POWER_SET                             ? static_cast<QWidget *>(panels.power)
                                                                                  : panels.frequency;
    // The record's status shows whether the update resolved the seeded in-progress entry as
    // SUCCESS or FAILURE.
    const RequestData record = Panels::indicator(panel)->requests().value(type);
    QCOMPARE(record.status, succeeded ? Status::SUCCESS : Status::FAILURE);
}

// Requests already running when the column is built are copied to the panel that owns their type.
// CONNECTION belongs to none of the three value panels, so it appears in none of their indicators.
void DeviceColumnsTest::requestsInProgressAtConstruction()
{
    RadioInfo radio = sampleRadio();
    const QDateTime started = QDateTime::currentDateTime().addSecs(-2);
    for (RequestType type : {RequestType::CONNECTION, RequestType::MCS_GET, RequestType::POWER_SET,
                             RequestType::SUPPORTED_FREQUENCIES_GET})
        radio.requestsInProgress.insert(type, {started, Status::IN_PROGRESS, started.addSecs(1)});
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    Panels panels(&column);
    QCOMPARE(Panels::indicator(panels.mcs)->requests().keys(), QList<RequestType>{RequestType::MCS_GET});
    QCOMPARE(Panels::indicator(panels.power)->requests().keys(), QList<RequestType>{RequestType::POWER_SET});
    QCOMPARE(Panels::indicator(panels.frequency)->requests().keys(),
             QList<RequestType>{RequestType::SUPPORTED_FREQUENCIES_GET});
    const RequestData copy = Panels::indicator(panels.mcs)->requests().value(RequestType::MCS_GET);
    QCOMPARE(copy.startedAt, started);
    // Only the start time is copied. The column drops the stored resolution time, so the copy
    // counts as unresolved.
    QVERIFY(!copy.resolvedAt.isValid()); // still running as far as the column knows
}

// An association read that returns no stations marks the MCS title with an underline and a
// tooltip. It also replaces the station cards with an empty note and hides the SNR section. A
// later non-empty read reverses all of this and shows the new station's SNR.
void DeviceColumnsTest::emptyAssociationsUpdate()
{
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    Panels panels(&column);
    QLabel *mcsTitle = panels.mcs->findChildren<QLabel *>().at(0);
    QVERIFY(mcsTitle->toolTip().isEmpty());
    QVERIFY(panels.connection->snrSectionVisible());
    QCOMPARE(panels.associations->cardCount(), 1);

    column.updateReceived(host, RequestType::ASSOCIATION_GET,
                          makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::vector<Velkor::Association>{}));
    QCOMPARE(mcsTitle->toolTip(), QStringLiteral("No associations - current value unavailable"));
    QVERIFY(mcsTitle->styleSheet().contains("underline"));
    QVERIFY(panels.associations->showsEmptyNote());
    QCOMPARE(panels.associations->cardCount(), 0);
    QVERIFY(!panels.connection->snrSectionVisible());

    column.updateReceived(host, RequestType::ASSOCIATION_GET,
                          makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::vector{station(22)}));
    QVERIFY(mcsTitle->toolTip().isEmpty());
    QCOMPARE(panels.connection->snrText(), QStringLiteral("22"));
}

// "read" means the association list was fetched, as an empty list with a timestamp, rather than
// never read. The notes must appear only in that case; a radio never read gets no note. The status
// text depends on state and connection: an ACTIVE radio still connecting shows "In Progress". A
// PASSIVE radio that is not connected shows "PASSIVE, not connected", and a successful connection
// shows "Connected".
void DeviceColumnsTest::beforeTheFirstRead_data()
{
    QTest::addColumn<DeviceState>("state");
    QTest::addColumn<Status>("connection");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("notes");
    QTest::newRow("restored ACTIVE") << DeviceState::ACTIVE << Status::IN_PROGRESS << false << "In Progress" << false;
    QTest::newRow("ACTIVE read empty") << DeviceState::ACTIVE << Status::SUCCESS << true << "Connected" << true;
    QTest::newRow("PASSIVE") << DeviceState::PASSIVE << Status::IN_PROGRESS << false << "PASSIVE, not connected"
                             << false;
    QTest::newRow("PASSIVE, failed earlier")
        << DeviceState::PASSIVE << Status::FAILURE << false << "PASSIVE, not connected" << false;
    QTest::newRow("PASSIVE, connected earlier") << DeviceState::PASSIVE << Status::SUCCESS << true << "Connected"
                                                << true;
}

void DeviceColumnsTest::beforeTheFirstRead()
{
    QFETCH(DeviceState, state);
    QFETCH(Status, connection);
    QFETCH(bool, read);
    QFETCH(QString, status);
    QFETCH(bool, notes);
    RadioInfo radio = sampleRadio();
    radio.state = state;
    radio.connectionStatus = connection;
    // Clearing the associations first means the rows with read false start with no list at all.
    // The list from sampleRadio would otherwise count as a read.
    radio.associations.reset();
    if (read)
        radio.associations = TimestampedValue<std::vector<Velkor::Association>>{{}, QDateTime::currentDateTime()};
    SingleConfig column(&radio, {}, StackState::SETTINGS);
    Panels panels(&column);
    QCOMPARE(panels.connection->statusText(), status);
    QLabel *mcsTitle = panels.mcs->findChildren<QLabel *>().at(0);
    QCOMPARE(!mcsTitle->toolTip().isEmpty(), notes);
    QCOMPARE(mcsTitle->styleSheet().contains("underline"), notes);
    QCOMPARE(panels.associations->showsEmptyNote(), notes);
}

// A name update from the backend changes both the header and the information panel without
// emitting editName. A non-string value logs a warning naming the value's type and leaves the name
// unchanged, and so does a failed result.
void DeviceColumnsTest::nameUpdate()
{
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, StackState::INFORMATION);
    Panels panels(&column);
    QSignalSpy edits(&column, &SingleConfig::editName);
    column.updateReceived(host, RequestType::NAME_SET, makeUpdatePayload<RequestType::NAME_SET>(QString("Mast 2")));
    QCOMPARE(panels.header->text(), QStringLiteral("Mast 2"));
    QCOMPARE(panels.information->nameText(), QStringLiteral("Mast 2"));
    QCOMPARE(edits.size(), 0); // showing the backend's name is not a user edit

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("Could not convert update name value to QString - Host: " + host + " - Type: int"));
    column.updateReceived(host, RequestType::NAME_SET, QVariant(5));
    QCOMPARE(panels.header->text(), QStringLiteral("Mast 2"));
    column.updateReceived(host, RequestType::NAME_SET, failure("no"));
    QCOMPARE(panels.header->text(), QStringLiteral("Mast 2"));
}

// Clicking the button emits setBaseDevice only; the button's text and checked state change only
// when the BASE_DEVICE_SET update arrives. A false value restores the original label. A failure
// changes nothing and emits no further request.
void DeviceColumnsTest::baseDeviceButton()
{
    const RadioInfo radio = sampleRadio();
    SingleConfig column(&radio, {}, StackState::SETTINGS);
    column.show();
    QPushButton *base = button(&column, "Set as Base Device");
    QVERIFY(base && base->isEnabled() && !base->isChecked());
    QSignalSpy asked(&column, &SingleConfig::setBaseDevice);
    base->click();
    QCOMPARE(asked.size(), 1);

    column.updateReceived(host, RequestType::BASE_DEVICE_SET, makeUpdatePayload<RequestType::BASE_DEVICE_SET>(true));
    QCOMPARE(base->text(), QStringLiteral("Base Device"));
    QVERIFY(base->isChecked());
    // Another radio became the base: this one's flag is cleared, and the button follows.
    column.updateReceived(host, RequestType::BASE_DEVICE_SET, makeUpdatePayload<RequestType::BASE_DEVICE_SET>(false));
    QCOMPARE(base->text(), QStringLiteral("Set as Base Device"));
    QVERIFY(!base->isChecked());
    column.updateReceived(host, RequestType::BASE_DEVICE_SET, failure("refused"));
    QCOMPARE(base->text(), QStringLiteral("Set as Base Device"));
    QCOMPARE(asked.size(), 1);
}

// The key notice follows the connection history. An offered key stored on a radio that already
// failed shows the notice at construction. Of the updates, only a peer-key-changed error shows it,
// and the notice then names both keys. A later FAILURE status leaves it up, and a SUCCESS status
// hides it.
void DeviceColumnsTest::keyRefusalOffersTrust()
{
    RadioInfo radio = sampleRadio();
    radio.connectionStatus = Status::FAILURE;
    radio.offeredKey = QStringLiteral("sha256//B");
    SingleConfig refusedBefore(&radio, {}, StackState::COLLAPSED);
    QVERIFY(!refusedBefore.findChild<PeerKeyNotice *>()->isHidden());

    radio.offeredKey.clear();
    SingleConfig column(&radio, {}, StackState::COLLAPSED);
    auto *notice = column.findChild<PeerKeyNotice *>();
    QVERIFY(notice->isHidden());
    const auto update = [&](RequestType type, const QVariantResult &result) {
        column.updateReceived(host, type, result);
    };

    // A plain network error is not a key refusal, so the notice stays hidden.
    update(RequestType::CONNECTION, std::unexpected(Velkor::Error{Velkor::ErrorKind::Network, -1, "unreachable"}));
    QVERIFY(notice->isHidden());
    update(RequestType::ESTABLISH_CONNECTION, std::unexpected(peerKeyChangedError("sha256//A", "sha256//B")));
    QVERIFY(!notice->isHidden());
    QVERIFY(notice->text().contains("sha256//A") && notice->text().contains("sha256//B"));
    // The failure status that follows the refusal keeps the offer.
    update(RequestType::CONNECTION, makeUpdatePayload<RequestType::CONNECTION>(Status::FAILURE));
    QVERIFY(!notice->isHidden());

    // The trust button only emits trustPeerKey; the notice stays up until a connection status
    // reports success.
    QSignalSpy trust(&column, &SingleConfig::trustPeerKey);
    notice->findChild<QPushButton *>("trust-key-button")->click();
    QCOMPARE(trust.size(), 1);

    update(RequestType::CONNECTION, makeUpdatePayload<RequestType::CONNECTION>(Status::SUCCESS));
    QVERIFY(notice->isHidden());
}

// Each user action maps to exactly one column signal, and each spy must count exactly one
// emission. Pressing the power panel with nothing typed sends an empty string.
void DeviceColumnsTest::userActionsBecomeSignals()
{
    RadioInfo radio = sampleRadio();
    // With a full current frequency, meaning band, channel and width, the "Set" button starts
    // enabled without any choice from the user.
    radio.frequency = TimestampedValue<Velkor::Frequency>{{"QM-2450-2K", 6, 2437, 20}, QDateTime::currentDateTime()};
    SingleConfig column(&radio, {}, StackState::SETTINGS);
    column.show();
    QSignalSpy refresh(&column, &SingleConfig::fullRadioInfoRefresh);
    QSignalSpy frequency(&column, &SingleConfig::setFrequency);
    QSignalSpy removal(&column, &SingleConfig::deleteRadio);
    QSignalSpy closing(&column, &SingleConfig::closePanel);
    QSignalSpy power(&column, &SingleConfig::setPower);

    QTest::mouseClick(button(&column, "Refresh"), Qt::LeftButton);
    QPushButton *set = button(&column, "Set");
    QVERIFY(set->isEnabled()); // the current frequency is a full choice
    QTest::mouseClick(set, Qt::LeftButton);
    QTest::mouseClick(column.findChild<QPushButton *>("icon-pushbutton"), Qt::LeftButton);
    QTest::mouseClick(column.findChild<QPushButton *>("close-button"), Qt::LeftButton);
    Panels(&column).power->sendPressed();

    QCOMPARE(refresh.size(), 1);
    QCOMPARE(frequency.size(), 1);
    // Compares the whole emitted Frequency struct against the expected "2450" band, channel 6, a 0
    // in the third field and width 20.
    QCOMPARE(frequency.at(0).at(0).value<Velkor::Frequency>(), (Velkor::Frequency{"2450", 6, 0, 20}));
    QCOMPARE(removal.size(), 1);
    QCOMPARE(closing.size(), 1);
    QCOMPARE(power.size(), 1);
    QCOMPARE(power.at(0).at(0).toString(), QString());
}

// "Set" is enabled only once band, channel and width are all chosen. The three combo boxes are
// found in that order, and setting any one of them back to "---" disables the button again.
void DeviceColumnsTest::multiSetNeedsAllThreeChoices()
{
    MultiConfig column({{"QM-2450-2K", {{1, 2412}, {6, 2437}}, {10, 20}}}, true);
    column.show();
    QSignalSpy sent(&column, &MultiConfig::setFrequency);
    QPushButton *set = button(&column, "Set");
    const auto boxes = column.findChildren<QComboBox *>();
    QVERIFY(!set->isEnabled());
    boxes.at(0)->setCurrentText("2450 MHz");
    QVERIFY(!set->isEnabled());
    boxes.at(1)->setCurrentText("1 (2412 MHz)");
    QVERIFY(!set->isEnabled());
    boxes.at(2)->setCurrentText("10 MHz");
    QVERIFY(set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(sent.size(), 1);
    // Compares the whole emitted Frequency struct against the expected "2450" band, channel 1, a 0
    // in the third field and width 10.
    QCOMPARE(sent.at(0).at(0).value<Velkor::Frequency>(), (Velkor::Frequency{"2450", 1, 0, 10}));
    boxes.at(1)->setCurrentText("---");
    QVERIFY(!set->isEnabled());
}

// A multi-device column has no current values, so each value panel shows its line edit in place of
// the value button. After a value is sent, the edit is cleared but stays open. No request record
// is added, because no single device's indicator applies.
void DeviceColumnsTest::multiValuesGoOutOnce()
{
    MultiConfig column({}, true);
    column.show();
    QSignalSpy mcs(&column, &MultiConfig::setMcs);
    QSignalSpy power(&column, &MultiConfig::setPower);
    const auto panels = column.findChildren<ValueConfigComponent *>();
    // The second ValueConfigComponent is power here too, the same order that Panels assumes for
    // the single column.
    auto *powerEdit = panels.at(1)->findChild<QLineEdit *>();
    // No value to show: the fields are open for typing, with "---" only as a hint.
    for (ValueConfigComponent *panel : panels) {
        QVERIFY(!panel->findChild<QPushButton *>("value-config")->isVisible());
        QVERIFY(panel->findChild<QLineEdit *>()->isVisible());
        QCOMPARE(panel->findChild<QLineEdit *>()->placeholderText(), QStringLiteral("---"));
    }
    QTest::keyClicks(powerEdit, "12");
    panels.at(1)->sendPressed();
    panels.at(0)->sendPressed();
    QCOMPARE(power.size(), 1);
    QCOMPARE(power.at(0).at(0).toString(), QStringLiteral("12"));
    QCOMPARE(mcs.size(), 1);
    QCOMPARE(mcs.at(0).at(0).toString(), QString()); // automatic on all
    QCOMPARE(powerEdit->text(), QString());
    QVERIFY(powerEdit->isVisible());
    QVERIFY(panels.at(1)->findChild<RequestDisplay *>()->requests().isEmpty());
}

// The second constructor argument is the base-radio flag. With false, the warning label shows
// until updateHasBaseRadio(true) arrives. The band box holds one entry beyond the bands, so two
// bands make three entries, and a single band leaves two, with the band at index 1.
void DeviceColumnsTest::multiFollowsSelectionChanges()
{
    const Velkor::SupportedFrequencies b2450{"QM-2450-2K", {{1, 2412}}, {10}};
    const Velkor::SupportedFrequencies b5800{"QM-5800-2K", {{149, 5745}}, {20}};
    MultiConfig column({b2450, b5800}, false);
    auto *notice = column.findChild<QLabel *>("warning-label");
    auto *band = column.findChildren<QComboBox *>().at(0);
    QVERIFY(!notice->isHidden());
    QCOMPARE(band->count(), 3);

    // The test emits the column's own signals; the column acts on them itself, so no outside
    // sender is needed.
    emit column.updateHasBaseRadio(true);
    emit column.updateSupportedFrequencies({b5800});
    QVERIFY(notice->isHidden());
    QCOMPARE(band->count(), 2);
    QCOMPARE(band->itemText(1), QStringLiteral("5800 MHz"));
}

// QTEST_MAIN supplies main() and the application object. The moc include is required because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(DeviceColumnsTest)
#include "tst_devicecolumns.moc"
