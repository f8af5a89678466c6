// Alerts against the simulated fleet: a radio that stops answering and a station whose
// signal drops open an alert after the rule's duration and close it after as long clear.
#include <Alerts.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <BackendFixture.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

using namespace VelkorGUI;
using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for each QTRY wait on the live fleet.
constexpr int kWaitMs = 30000;
const QString kAddress = QStringLiteral("127.0.125.1");

// The times at which each kind of change reached a radio and rule.
struct ChangeLog : QObject {
    explicit ChangeLog(AlertEvaluator *evaluator)
    {
        clock.start();
        connect(evaluator, &AlertEvaluator::changed, this, [this](const AlertChange &change) {
            // Only the host part before any colon is kept, so entries read as the bare address.
            entries.append(QStringLiteral("%1 %2 %3")
                               .arg(change.host.section(QLatin1Char(':'), 0, 0), alertRuleName(change.rule),
                                    change.kind == AlertChangeKind::Problem    ? QStringLiteral("PROBLEM")
                                    : change.kind == AlertChangeKind::Recovery ? QStringLiteral("RECOVERY")
                                                                                : QStringLiteral("CLOSED")));
            times.append(clock.elapsed());
        });
    }
    qint64 timeOf(const QString &entry) const
    {
        // The last matching entry is used; -1 means it never happened.
        const qsizetype at = entries.lastIndexOf(entry);
        return at < 0 ? -1 : times.at(at);
    }
    QElapsedTimer clock;
    QStringList entries;
    QList<qint64> times;
};

} // namespace

class AlertsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unreachableRadioOpensAndRecovers();
    void weakStationOpensAndRecovers();

private:
    void startWatching(const AlertRules &rules);

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<Alerts> alerts;
    std::unique_ptr<ChangeLog> log;
};

void AlertsEndToEndTest::init()
{
    // Two radios, each with two stations at SNR 35 and 33 dB, well clear of every threshold used
    // below.
    fleet = qmtest::startFleet(kAddress.toStdString(), 2, [](std::vector<radiosim::RadioConfig> &radios) {
        for (radiosim::RadioConfig &radio : radios)
            radio.stations = {radiosim::StationSpec{{}, -60, -95, true}, radiosim::StationSpec{{}, -62, -95, true}};
    });
    QVERIFY(fleet);
    service = std::make_unique<Service>(nullptr, QStringLiteral("/alerts-e2e.ini"));
    service->setAutoRefreshInterval(300);
    // As the library does: every answered connection check reads the stations again.
    connect(service.get(), &Service::radioInfoUpdated, service.get(),
            [this](const QString &host, RequestType type, const QVariantResult &update) {
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    service->refreshAllRadioInfo(host);
            });
}

// Teardown runs in reverse dependency order: the log and the alerts go before the service they
// listen to, and the service before the fleet it polls.
void AlertsEndToEndTest::cleanup()
{
    log.reset();
    alerts.reset();
    service.reset();
    fleet.reset();
}

void AlertsEndToEndTest::startWatching(const AlertRules &rules)
{
    // The alerts and the log are in place before any radio is added, so no change goes unrecorded.
    alerts = std::make_unique<Alerts>(service.get());
    alerts->setRules(rules);
    log = std::make_unique<ChangeLog>(alerts->evaluator());
    for (std::size_t i = 0; i < fleet->size(); ++i)
        service->addRadio(qmtest::newRadio(QString::fromStdString(fleet->host(i)), DeviceState::ACTIVE));
    service->startAutoRefresh();
}

void AlertsEndToEndTest::unreachableRadioOpensAndRecovers()
{
    AlertRules rules;
    rules.weakSignalEnabled = rules.fewStationsEnabled = false;
    rules.unreachableFor = 2s;
    startWatching(rules);
    const QString host = QString::fromStdString(fleet->host(0));
    QSignalSpy counts(alerts->evaluator(), &AlertEvaluator::openCountChanged);
    QTest::qWait(500);
    QCOMPARE(alerts->evaluator()->openCount(), 0);

    QCOMPARE(fleet->command("fault " + kAddress.toStdString() + " unreachable"), std::string("ok\n"));
    const qint64 faultAt = log->clock.elapsed();
    const QString problem = kAddress + QStringLiteral(" unreachable PROBLEM");
    QTRY_VERIFY_WITH_TIMEOUT(log->entries.contains(problem), kWaitMs);
    // The alert must not open earlier than the rule's 2 s duration after the fault.
    QVERIFY2(log->timeOf(problem) - faultAt >= 2000, qPrintable(QString::number(log->timeOf(problem) - faultAt)));
    QVERIFY(alerts->evaluator()->isOpen(host, AlertRule::Unreachable));
    QCOMPARE(alerts->evaluator()->openCount(), 1);

    QCOMPARE(fleet->command("clear " + kAddress.toStdString()), std::string("ok\n"));
    const qint64 clearAt = log->clock.elapsed();
    const QString recovery = kAddress + QStringLiteral(" unreachable RECOVERY");
    QTRY_VERIFY_WITH_TIMEOUT(log->entries.contains(recovery), kWaitMs);
    QVERIFY(log->timeOf(recovery) - clearAt >= 2000);
    QCOMPARE(alerts->evaluator()->openCount(), 0);
    // Once each, and nothing for the radio that kept answering.
    QCOMPARE(log->entries, (QStringList{problem, recovery}));
    // One count change for the opening and one for the recovery.
    QCOMPARE(counts.size(), 2);
}

void AlertsEndToEndTest::weakStationOpensAndRecovers()
{
    AlertRules rules;
    rules.unreachableEnabled = rules.fewStationsEnabled = false;
    rules.weakSignalBelowDb = 20;
    rules.weakSignalFor = 2s;
    startWatching(rules);
    QTest::qWait(500);

    // Station 2 of the first radio: 10 dB over the noise.
    QCOMPARE(fleet->command("signal " + kAddress.toStdString() + " -85 2"), std::string("ok\n"));
    const QString problem = kAddress + QStringLiteral(" weak signal PROBLEM");
    QTRY_VERIFY_WITH_TIMEOUT(log->entries.contains(problem), kWaitMs);

    // Just above the threshold is within the hysteresis: still open.
    QCOMPARE(fleet->command("signal " + kAddress.toStdString() + " -74 2"), std::string("ok\n"));
    QTest::qWait(3000);
    QCOMPARE(alerts->evaluator()->openCount(), 1);

    // -60 gives 35 dB, enough to recover.
    QCOMPARE(fleet->command("signal " + kAddress.toStdString() + " -60 2"), std::string("ok\n"));
    const QString recovery = kAddress + QStringLiteral(" weak signal RECOVERY");
    QTRY_VERIFY_WITH_TIMEOUT(log->entries.contains(recovery), kWaitMs);
    QCOMPARE(log->entries, (QStringList{problem, recovery}));
    // Each radio has only two stations, so station 3 is refused.
    QCOMPARE(fleet->command("signal " + kAddress.toStdString() + " -60 3"), std::string("error unknown station '3'\n"));
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, AlertsEndToEndTest>(argc, argv);
}

#include "tst_alerts_e2e.moc"
