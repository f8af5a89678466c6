// What the self-painted widgets tell assistive technology: a row's name and its connection in
// words, the signal bars' SNR, and the request indicators' outcome.
#include "StationPayloads.h"

#include <DraggableListItem.h>
#include <RequestIndicators.h>
#include <SignalBars.h>
#include <UpdatePayload.h>

#include <QAccessible>
#include <QApplication>
#include <QtTest>
#include <QtTest/qtestaccessible.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

using namespace VelkorGUI;

namespace {

// Each SNR becomes one station with noise -95 dBm and signal -95 + SNR, so an SNR of 35 gives a
// signal of -60 dBm.
QVariantResult stations(const QList<int> &snrs)
{
    return stationsWithSnr(snrs);
}

// A successful CONNECTION payload whose value is the given status. A FAILURE status here still
// arrives as a value, not as an error.
QVariantResult connection(Status status)
{
    return makeUpdatePayload<RequestType::CONNECTION>(status);
}

// An error result with no value. rowSaysWhatItPaints routes it as a CONNECTION update, so the row
// reads it as an unreachable radio.
QVariantResult failed()
{
    return std::unexpected(Velkor::Error{Velkor::ErrorKind::Network, -1, "unreachable"});
}

// The recorder hands out the events it copied and forgets them without deleting them.
void forgetEvents()
{
    qDeleteAll(QTestAccessibility::events());
    QTestAccessibility::clearEvents();
}

// Returns a placeholder instead of dereferencing a null interface. A widget without an accessible
// interface then fails the comparison with a readable mismatch instead of crashing.
QString spoken(QObject *widget, QAccessible::Text text)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(text) : QStringLiteral("(no interface)");
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every test function, so events left over from one test cannot satisfy
    // containsEvent in the next.
    void cleanup() { forgetEvents(); }

    void rowSaysWhatItPaints_data();
    void rowSaysWhatItPaints();
    void rowFollowsChanges();
    void signalBarsGiveTheirValue_data();
    void signalBarsGiveTheirValue();
    void indicatorsSayTheOutcome();
    void changesAreAnnounced();
};

void AccessibilityTest::initTestCase()
{
    // initTestCase runs before any data function, so this registration is in place before
    // DeviceState and QVariantResult values are put into the test tables.
    registerMetaTypes();
    // No screen reader listens here: switch the platform's accessibility on and record
    // the events the widgets send instead of passing them on.
    QTestAccessibility::initialize();
    // The accessibility object is taken from the platform integration and activated by hand.
    // QVERIFY stops the whole run if the platform offers none.
    QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
}

void AccessibilityTest::rowSaysWhatItPaints_data()
{
    QTest::addColumn<DeviceState>("state");
    QTest::addColumn<QList<QVariantResult>>("updates");
    QTest::addColumn<QString>("value");
    using Updates = QList<QVariantResult>;
    // With no updates at all, the row reports that it is still connecting rather than a failure.
    QTest::newRow("not heard from yet") << DeviceState::ACTIVE << Updates{} << "connecting";
    QTest::newRow("connected, strong")
        << DeviceState::ACTIVE << Updates{connection(Status::SUCCESS), stations({35, 41})} << "connected, SNR 35 dB, 0 s ago";
    QTest::newRow("connected, weak")
        << DeviceState::ACTIVE << Updates{connection(Status::SUCCESS), stations({4})} << "connected, SNR 4 dB, 0 s ago";
    QTest::newRow("connected, no stations")
        << DeviceState::ACTIVE << Updates{connection(Status::SUCCESS), stations({})} << "connected, no stations, 0 s ago";
    QTest::newRow("unreachable") << DeviceState::ACTIVE << Updates{failed()} << "not reachable, 0 s ago";
    // A CONNECTION payload carrying FAILURE is spoken exactly like the error result one row above.
    QTest::newRow("refused") << DeviceState::ACTIVE << Updates{connection(Status::FAILURE)} << "not reachable, 0 s ago";
    // A PASSIVE row with no updates names its state first and says it is not connected.
    QTest::newRow("PASSIVE") << DeviceState::PASSIVE << Updates{} << "PASSIVE, not connected";
}

void AccessibilityTest::rowSaysWhatItPaints()
{
    QFETCH(DeviceState, state);
    QFETCH(QList<QVariantResult>, updates);
    QFETCH(QString, value);
    DraggableListItem row(QStringLiteral("North ridge"), QStringLiteral("10.0.0.7"), state, {}, QString(), nullptr);
    // Picks the request type from the payload. A value convertible to Status is a CONNECTION
    // update, any other value is an ASSOCIATION_GET update, and an error result goes as
    // CONNECTION, which is how failed() becomes "not reachable".
    for (const QVariantResult &update : updates)
        row.updateReceived(update && update->canConvert<Status>() ? RequestType::CONNECTION
                           : update                               ? RequestType::ASSOCIATION_GET
                                                                  : RequestType::CONNECTION,
                           update);
    QCOMPARE(spoken(&row, QAccessible::Name), QStringLiteral("North ridge"));
    QCOMPARE(spoken(&row, QAccessible::Value), value);
    // The description carries the same words as the value, so a reader that only announces one of
    // them still hears the connection.
    QCOMPARE(spoken(&row, QAccessible::Description), value);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&row);
    QCOMPARE(iface->role(), QAccessible::ListItem);
    // Only ACTIVE rows report themselves as selectable.
    QCOMPARE(iface->state().selectable, state == DeviceState::ACTIVE);
}

void AccessibilityTest::rowFollowsChanges()
{
    DraggableListItem row(QString(), QStringLiteral("10.0.0.7"), DeviceState::ACTIVE, {}, QString(), nullptr);
    QCOMPARE(spoken(&row, QAccessible::Name), QStringLiteral("10.0.0.7")); // no name: the host
    row.updateReceived(RequestType::CONNECTION, connection(Status::SUCCESS));
    row.updateReceived(RequestType::ASSOCIATION_GET, stations({22}));
    // The value is built from the CONNECTION and ASSOCIATION_GET updates together.
    QCOMPARE(spoken(&row, QAccessible::Value), QStringLiteral("connected, SNR 22 dB, 0 s ago"));
    row.setName(QStringLiteral("Quarry"));
    QCOMPARE(spoken(&row, QAccessible::Name), QStringLiteral("Quarry"));
    row.setSelected(true);
    QVERIFY(QAccessible::queryAccessibleInterface(&row)->state().selected);
    // Switching to PASSIVE clears the selection. The value then keeps the last connection details,
    // prefixed with the state.
    row.setState(DeviceState::PASSIVE);
    QVERIFY(!QAccessible::queryAccessibleInterface(&row)->state().selected);
    QCOMPARE(spoken(&row, QAccessible::Value), QStringLiteral("PASSIVE, connected, SNR 22 dB, 0 s ago"));
}

void AccessibilityTest::signalBarsGiveTheirValue_data()
{
    QTest::addColumn<int>("strength");
    QTest::addColumn<QString>("value");
    // Each band lights a different number of bars, so the count tells what the colour tells.
    QTest::newRow("0") << 0 << "SNR 0 dB, 1 of 4 bars";
    QTest::newRow("15") << 15 << "SNR 15 dB, 2 of 4 bars";
    QTest::newRow("25") << 25 << "SNR 25 dB, 3 of 4 bars";
    QTest::newRow("35") << 35 << "SNR 35 dB, 4 of 4 bars";
}

void AccessibilityTest::signalBarsGiveTheirValue()
{
    QFETCH(int, strength);
    QFETCH(QString, value);
    SignalBars bars;
    // The bands run 0 → 1 bar, 15 → 2, 25 → 3 and 35 → 4. The tooltip carries the same words as
    // the accessible value.
    bars.setStrength(strength);
    QCOMPARE(spoken(&bars, QAccessible::Name), QStringLiteral("Signal strength"));
    QCOMPARE(spoken(&bars, QAccessible::Value), value);
    QCOMPARE(bars.toolTip(), value);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&bars);
    QVERIFY(iface->valueInterface());
    // The value interface reports the raw SNR, not the bar count.
    QCOMPARE(iface->valueInterface()->currentValue().toInt(), strength);
}

void AccessibilityTest::indicatorsSayTheOutcome()
{
    RequestSpinner spinner;
    RequestDisplay display;
    for (QWidget *indicator : {static_cast<QWidget *>(&spinner), static_cast<QWidget *>(&display)})
        QCOMPARE(spoken(indicator, QAccessible::Value), QStringLiteral("idle"));
    // A request record is made of its start time, IN_PROGRESS and an empty third member. The same
    // record is reused for every start below.
    const RequestData running{QDateTime::currentDateTime(), Status::IN_PROGRESS, {}};
    spinner.requestStarted(RequestType::MCS_GET, running);
    spinner.requestStarted(RequestType::POWER_GET, running);
    spinner.requestResolved(RequestType::POWER_GET, Status::FAILURE);
    // Two requests are tracked at once: MCS_GET is still running and POWER_GET has resolved to
    // failure. The value names each request with its own state.
    QCOMPARE(spoken(&spinner, QAccessible::Value), QStringLiteral("MCS_GET running, POWER_GET failed"));

    display.requestStarted(RequestType::MCS_SET, running);
    display.requestResolved(RequestType::MCS_SET, Status::SUCCESS);
    // The display reports the outcome of the request it last resolved.
    QCOMPARE(spoken(&display, QAccessible::Value), QStringLiteral("MCS_SET succeeded"));
}

void AccessibilityTest::changesAreAnnounced()
{
    DraggableListItem row(QStringLiteral("North ridge"), QStringLiteral("10.0.0.7"), DeviceState::ACTIVE, {}, QString(),
                          nullptr);
    SignalBars bars;
    RequestSpinner spinner;
    // Looks for a matching recorded event, then forgets all events. Each check therefore sees only
    // what the step just before it sent.
    const auto heard = [](QAccessibleEvent &&expected) {
        const bool found = QTestAccessibility::containsEvent(&expected);
        forgetEvents();
        return found;
    };
    // Drops whatever the three widgets sent while they were being constructed.
    forgetEvents();

    row.setName(QStringLiteral("Quarry"));
    QVERIFY(heard(QAccessibleEvent(&row, QAccessible::NameChanged)));

    row.updateReceived(RequestType::CONNECTION, connection(Status::SUCCESS));
    // Both the connection update and the later station update announce a description change, since
    // both alter the spoken connection.
    QVERIFY(heard(QAccessibleEvent(&row, QAccessible::DescriptionChanged)));
    row.updateReceived(RequestType::ASSOCIATION_GET, stations({22}));
    QVERIFY(heard(QAccessibleEvent(&row, QAccessible::DescriptionChanged)));

    // A state with only the selected flag set is the change the row is expected to report.
    QAccessible::State selected;
    selected.selected = true;
    row.setSelected(true);
    QVERIFY(heard(QAccessibleStateChangeEvent(&row, selected)));

    bars.setStrength(27);
    QVERIFY(heard(QAccessibleValueChangeEvent(&bars, 27)));
    bars.setStrength(27); // unchanged: nothing to say
    // Empty, because heard cleared the earlier events and the repeated strength sent none.
    QVERIFY(QTestAccessibility::events().isEmpty());

    spinner.requestStarted(RequestType::MCS_GET, {QDateTime::currentDateTime(), Status::IN_PROGRESS, {}});
    // The start notice is discarded, so only the event caused by the resolution is checked.
    forgetEvents();
    spinner.requestResolved(RequestType::MCS_GET, Status::FAILURE);
    QVERIFY(heard(QAccessibleEvent(&spinner, QAccessible::DescriptionChanged)));
}

int main(int argc, char **argv)
{
    // A QApplication is required because the tests create widgets. qExec receives argc and argv so
    // the usual test-selection options apply.
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
