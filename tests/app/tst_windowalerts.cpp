// The main window's side of the alerts: the count on the navigation column follows the
// open alerts, the gathered toast names the radio, and a click on an alert opens the radio.
#include "../backend/BackendFixture.h"

#include <Alerts.h>
#include <AlertsPanel.h>
#include <Application.h>
#include <Manager.h>
#include <NavColumn.h>
#include <Save.h>
#include <Service.h>
#include <SingleConfig.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <Toast.h>

#include <QApplication>
#include <QTreeWidget>
#include <QtTest>

using namespace VelkorGUI;

class WindowAlertsTest : public QObject {
    Q_OBJECT

private slots:
    // Starts one simulated radio with a single station for the whole test case, and silences trace
    // logging that would flood the output.
    void initTestCase();
    void cleanup();
    void alertReachesBadgeToastAndColumn();

private:
    std::unique_ptr<radiosim::Fleet> fleet;
};

void WindowAlertsTest::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\nqt.svg=false"));
    fleet = qmtest::startFleet("127.0.123.10", 1, [](std::vector<radiosim::RadioConfig> &radios) {
        radios[0].stations = {{"", -60, -95}};
    });
    QVERIFY(fleet);
}

void WindowAlertsTest::cleanup()
{
    // Empties the stored radio list so the radio added by a test does not stay in the profile for
    // the next run.
    Save(QStringLiteral("/Quilm.ini")).replaceAllRadios({});
}

void WindowAlertsTest::alertReachesBadgeToastAndColumn()
{
    const QString host = QString::fromStdString(fleet->host(0));
    Application window;
    // The window builds these objects itself; the test reaches them through findChild and stops if
    // any is missing.
    auto *service = window.findChild<Service *>();
    auto *alerts = window.findChild<Alerts *>();
    auto *nav = window.findChild<NavColumn *>();
    auto *panel = window.findChild<AlertsPanel *>();
    auto *toasts = window.findChild<ToastManager *>();
    QVERIFY(service && alerts && nav && panel && toasts);
    window.onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()});
    RadioInfo *info = qmtest::newRadio(host, DeviceState::ACTIVE);
    info->name = QStringLiteral("North ridge");
    service->addRadio(info);
    window.resize(1400, 875);
    window.show();

    AlertRules rules;
    // Only the unreachable rule stays enabled, so the one alert expected can only come from the
    // injected fault.
    rules.weakSignalEnabled = rules.fewStationsEnabled = false;
    rules.unreachableFor = std::chrono::seconds(0); // opens on the first unanswered refresh
    alerts->setRules(rules);
    // Waits for a first successful connection, so the later failure is a change the alerts can
    // see; until then the badge must be 0.
    QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(host))->connectionStatus == Status::SUCCESS, 15000);
    QCOMPARE(nav->badge(2), 0);

    QCOMPARE(fleet->command("fault 127.0.123.10 unreachable"), std::string("ok\n"));
    // Requests a refresh at once rather than waiting for the next scheduled one.
    service->refreshConnection(host);
    // The badge at index 2 belongs to the alerts page, the page that onButtonClicked(2) opens
    // below.
    QTRY_COMPARE_WITH_TIMEOUT(nav->badge(2), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!toasts->toasts().isEmpty(), 10000);
    const QString message = toasts->toasts().constLast()->message();
    QVERIFY2(message.contains(QStringLiteral("North ridge")), qPrintable(message));

    // From the alerts page, a click on the alert shows the radio's column on the radios page.
    nav->onButtonClicked(2);
    auto *openList = panel->findChildren<QTreeWidget *>().value(0);
    QVERIFY(openList);
    QCOMPARE(openList->topLevelItemCount(), 1);
    QTreeWidgetItem *alert = openList->topLevelItem(0);
    QVERIFY(alert->text(0).contains(QStringLiteral("North ridge")));
    emit openList->itemClicked(alert, 0);
    // Index 0 is the radios page, where the alert's radio is shown.
    QCOMPARE(nav->currentIndex(), 0);
    // Runs pending deferred deletions so that columns being replaced are not counted in the search
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto columns = window.findChildren<SingleConfig *>();
    QCOMPARE(columns.size(), 1);
    QCOMPARE(columns.first()->host(), host);

    QCOMPARE(fleet->command("clear 127.0.123.10"), std::string("ok\n"));
    service->refreshConnection(host);
    // Clearing the fault and refreshing closes the alert, and the badge falls back to 0.
    QTRY_COMPARE_WITH_TIMEOUT(nav->badge(2), 0, 15000);
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, WindowAlertsTest>(argc, argv);
}

#include "tst_windowalerts.moc"
