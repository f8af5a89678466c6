// Where alerts show: the gathered toast message, the alerts page, the navigation
// badge, the rules editor and the desktop notification over D-Bus.
#include <AlertBoard.h>
#include <AlertDigest.h>
#include <AlertRulesEditor.h>
#include <AlertsPanel.h>
#include <DesktopNotifier.h>
#include <NavColumn.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

#include <TemporaryProfile.h>

using namespace VelkorGUI;

namespace {

// Fixed base time for every change built below, so the tests never depend on the machine's clock.
const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Builds an alert change for one host. The fifth field stays at kNoon and the sixth is kNoon plus
// atSecs, so atSecs 60 puts the change one minute after the alert's start. The value is always "no
// answer" and the last field is left empty.
AlertChange change(const QString &host, AlertChangeKind kind, AlertRule rule = AlertRule::Unreachable,
                   qint64 atSecs = 0)
{
    return AlertChange{host, rule, kind, QStringLiteral("no answer"), kNoon, kNoon.addSecs(atSecs), QString()};
}

// Stands in for a desktop's notification daemon.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Summaries in the order the Notify calls arrived; bodies holds the matching texts at the same
    // indexes.
    QStringList summaries;
    QStringList bodies;

public slots:
    // Exported on the bus by registerObject with ExportAllSlots under the interface named in
    // Q_CLASSINFO. It keeps only the summary and body and returns the count so far as the
    // notification id, so the first call returns 1.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        summaries.append(summary);
        bodies.append(body);
        return uint(summaries.size());
    }
};

} // namespace

class AlertViewsTest : public QObject {
    Q_OBJECT

private slots:
    void digestGathersChangesIntoOneMessage_data();
    void digestGathersChangesIntoOneMessage();
    void digestSpacesItsMessages();
    void panelMovesEndedAlertsToTheHistory();
    void navigationBadgeShowsTheOpenCount();
    void editorAnnouncesEditedRules();
    void desktopNotificationReachesTheService();
};

// Each row gives how many problem and recovery changes to add and the single message expected.
// With 60 and 40, the message counts 100 alerts, names the first three hosts and says "97 more".
void AlertViewsTest::digestGathersChangesIntoOneMessage_data()
{
    QTest::addColumn<int>("problems");
    QTest::addColumn<int>("recoveries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one problem") << 1 << 0 << "PROBLEM 10.0.0.1: unreachable (no answer)";
    QTest::newRow("one recovery") << 0 << 1 << "RECOVERY 10.0.0.1: unreachable (no answer)";
    QTest::newRow("three") << 3 << 0 << "3 alerts (3 PROBLEM): 10.0.0.1, 10.0.0.2, 10.0.0.3";
    QTest::newRow("a hundred, mixed") << 60 << 40
                                      << "100 alerts (60 PROBLEM, 40 RECOVERY): 10.0.0.1, 10.0.0.2, 10.0.0.3 "
                                         "and 97 more radios";
}

void AlertViewsTest::digestGathersChangesIntoOneMessage()
{
    QFETCH(int, problems);
    QFETCH(int, recoveries);
    QFETCH(QString, expected);
    // The spy records each ready signal's arguments: the message text at index 0 and a flag at
    // index 1.
    AlertDigest digest(nullptr, 50, 0);
    QSignalSpy ready(&digest, &AlertDigest::ready);
    // n runs across both loops, so recoveries continue the host numbering. With 60 problems those
    // take .1 to .60 and the 40 recoveries take .61 to .100.
    int n = 0;
    for (int i = 0; i < problems; ++i)
        digest.add(change(QStringLiteral("10.0.0.%1").arg(++n), AlertChangeKind::Problem));
    for (int i = 0; i < recoveries; ++i)
        digest.add(change(QStringLiteral("10.0.0.%1").arg(++n), AlertChangeKind::Recovery));
    // Closed alerts are no news.
    digest.add(change(QStringLiteral("10.0.0.250"), AlertChangeKind::Closed));
    // Every add happens before control returns to the event loop, so all of them must come out as
    // one message once the digest's timer fires.
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 5000);
    QCOMPARE(ready.at(0).at(0).toString(), expected);
    // The flag is true exactly when the batch held a problem. The "one recovery" row expects
    // false.
    QCOMPARE(ready.at(0).at(1).toBool(), problems > 0);
    // A further 200 ms with no second signal shows that the closed change did not start a message
    // of its own.
    QTest::qWait(200);
    QCOMPARE(ready.size(), 1);
}

void AlertViewsTest::digestSpacesItsMessages()
{
    // Unlike the test above, this one passes 600 as the third argument. The gap checked below
    // depends on it.
    AlertDigest digest(nullptr, 20, 600);
    QSignalSpy ready(&digest, &AlertDigest::ready);
    QElapsedTimer clock;
    clock.start();
    digest.add(change(QStringLiteral("10.0.0.1"), AlertChangeKind::Problem));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 5000);
    const qint64 first = clock.elapsed();
    // Both changes arrive soon after the first message, so they must wait and then come out
    // together.
    digest.add(change(QStringLiteral("10.0.0.2"), AlertChangeKind::Problem));
    digest.add(change(QStringLiteral("10.0.0.3"), AlertChangeKind::Problem));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 5000);
    // The bound is 550 ms rather than 600, and the measured gap is printed if the check fails.
    QVERIFY2(clock.elapsed() - first >= 550, qPrintable(QString::number(clock.elapsed() - first)));
    QCOMPARE(ready.at(1).at(0).toString(), QStringLiteral("2 alerts (2 PROBLEM): 10.0.0.2, 10.0.0.3"));
}

void AlertViewsTest::panelMovesEndedAlertsToTheHistory()
{
    AlertBoard board;
    AlertsPanel panel;
    panel.watch(&board);
    // Rows show the name this function returns for a host, which is why the expected texts read
    // "Mast (…)".
    panel.setRadioNames([](const QString &host) { return QStringLiteral("Mast (%1)").arg(host); });
    QSignalSpy open(&panel, &AlertsPanel::openRadioRequested);

    board.applyOwn(change(QStringLiteral("10.0.0.1"), AlertChangeKind::Problem));
    board.applyOwn(change(QStringLiteral("10.0.0.2"), AlertChangeKind::Problem, AlertRule::WeakSignal, 5));
    QCOMPARE(panel.openList()->topLevelItemCount(), 2);
    // The alert with the later time (offset 5 s) is expected in row 0, ahead of the older one.
    QCOMPARE(panel.openList()->topLevelItem(0)->text(0), QStringLiteral("Mast (10.0.0.2)"));
    QCOMPARE(panel.openList()->topLevelItem(0)->text(1), QStringLiteral("weak signal"));
    // Without a shared database there is no collector and nothing to acknowledge.
    QVERIFY(panel.openList()->isColumnHidden(AlertsPanel::CollectorColumn));
    QVERIFY(panel.openList()->isColumnHidden(AlertsPanel::AcknowledgedColumn));

    board.applyOwn(change(QStringLiteral("10.0.0.1"), AlertChangeKind::Recovery, AlertRule::Unreachable, 60));
    QCOMPARE(panel.openList()->topLevelItemCount(), 1);
    QCOMPARE(panel.historyList()->topLevelItemCount(), 1);
    QCOMPARE(panel.historyList()->topLevelItem(0)->text(5), QStringLiteral("recovered"));
    QCOMPARE(board.openCount(), 1);

    // visualItemRect only gives usable geometry once the window is shown and exposed. Without
    // that, the click below would miss the row.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QRect rect = panel.historyList()->visualItemRect(panel.historyList()->topLevelItem(0));
    // The click lands 10 px inside the row's left edge, at its vertical middle, so it hits the
    // first column.
    QTest::mouseClick(panel.historyList()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.at(0).at(0).toString(), QStringLiteral("10.0.0.1"));

    // A day later the recovered row has gone; the open one stays.
    board.applyOwn(change(QStringLiteral("10.0.0.3"), AlertChangeKind::Problem, AlertRule::Unreachable, 25 * 3600));
    QCOMPARE(panel.historyList()->topLevelItemCount(), 0);
    QCOMPARE(panel.openList()->topLevelItemCount(), 2);
}

void AlertViewsTest::navigationBadgeShowsTheOpenCount()
{
    NavColumn nav;
    // The widget is shown so that isVisible reflects the badge's own state. A child of a hidden
    // widget never reports visible.
    nav.show();
    QSignalSpy views(&nav, &NavColumn::viewChanged);
    // Button indexes are positional: the test expects 2 to be Alerts and 1 to be Settings, and
    // checks this through the tooltips.
    QPushButton *alerts = nav.button(2);
    QVERIFY(alerts);
    QCOMPARE(alerts->toolTip(), QStringLiteral("Alerts"));
    QCOMPARE(nav.button(1)->toolTip(), QStringLiteral("Settings"));
    auto *badge = alerts->findChild<QLabel *>(QStringLiteral("nav-badge"));
    QVERIFY(badge);
    QVERIFY(!badge->isVisible());
    // setBadge takes a button index and a count. A count of 3 shows "3", and 0 hides the badge
    // again.
    nav.setBadge(2, 3);
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->text(), QStringLiteral("3"));
    nav.setBadge(2, 0);
    QVERIFY(!badge->isVisible());
    // Clicking emits viewChanged once, carrying the clicked button's index.
    QTest::mouseClick(alerts, Qt::LeftButton);
    QCOMPARE(views.size(), 1);
    QCOMPARE(views.at(0).at(0).toInt(), 2);
}

void AlertViewsTest::editorAnnouncesEditedRules()
{
    AlertRules rules;
    rules.unreachableFor = std::chrono::seconds(90); // not whole minutes, from a hand-edited file
    AlertRulesEditor editor(rules);
    QSignalSpy changed(&editor, &AlertRulesEditor::rulesChanged);
    // Two separate edits give two rulesChanged signals. Each one carries the whole rule set, not
    // only the field that changed.
    editor.ruleSwitch(AlertRule::FewStations)->setChecked(false);
    editor.thresholdBox()->setValue(15);
    QCOMPARE(changed.size(), 2);
    const auto last = changed.last().at(0).value<AlertRules>();
    QVERIFY(!last.fewStationsEnabled);
    QCOMPARE(last.weakSignalBelowDb, 15);
    // The 90 s survives edits to other fields, so the minutes box did not round it when the editor
    // was built.
    QCOMPARE(last.unreachableFor, std::chrono::seconds(90));
    editor.minutesBox(AlertRule::Unreachable)->setValue(4);
    // Setting the box to 4 minutes gives 4 × 60 = 240 s.
    QCOMPARE(changed.last().at(0).value<AlertRules>().unreachableFor, std::chrono::seconds(240));
}

void AlertViewsTest::desktopNotificationReachesTheService()
{
    // A private session bus keeps the test away from any notification daemon on the desktop.
    // --print-address writes the bus address as one line on stdout.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                             QStringLiteral("--print-address")});
    if (!bus.waitForStarted(5000))
        QSKIP("no dbus-daemon here");
    // The address line can appear some time after the process has started.
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    {
        // No notification service on the bus yet: the call fails once, then nothing is sent.
        DesktopNotifier notifier(nullptr, address);
        // The notifier counts as available before its first call, even with no service on the bus.
        QVERIFY(notifier.available());
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        notifier.notify(QStringLiteral("Quillmast alerts"), QStringLiteral("PROBLEM"), true);
        // The failed call is still reported through delivered, with false as its argument. After
        // that, available() turns false.
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
        QCOMPARE(delivered.at(0).at(0).toBool(), false);
        QVERIFY(!notifier.available());
    }

    FakeNotifications service;
    // The fake service uses its own named connection, so its name and object path are registered
    // separately from the notifier's connection.
    QDBusConnection daemon = QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications"));
    QVERIFY(daemon.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(daemon.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                  QDBusConnection::ExportAllSlots));
    {
        // A fresh notifier starts available again, because the failure above belonged to the
        // earlier instance.
        DesktopNotifier notifier(nullptr, address);
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        notifier.notify(QStringLiteral("Quillmast alerts"), QStringLiteral("PROBLEM <b>10.0.0.1</b>"), true);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
        QCOMPARE(delivered.at(0).at(0).toBool(), true);
    }
    // The fake service is checked after the notifier's scope has ended, so the call has already
    // been handled by then.
    QCOMPARE(service.summaries, QStringList{QStringLiteral("Quillmast alerts")});
    // Radio texts are never markup.
    QCOMPARE(service.bodies, QStringList{QStringLiteral("PROBLEM &lt;b&gt;10.0.0.1&lt;/b&gt;")});
    // Closes the fake service's connection and then stops the private bus, waiting up to 5 s for
    // the daemon to exit.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    bus.terminate();
    bus.waitForFinished(5000);
}

int main(int argc, char **argv)
{
    // Runs the test class under a QApplication, which the widget tests need, inside a temporary
    // profile.
    return qmtest::runInTemporaryProfile<QApplication, AlertViewsTest>(argc, argv);
}

#include "tst_alertviews.moc"
