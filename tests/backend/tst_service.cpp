// The service facade: settings file bookkeeping and the automatic refresh,
// against simulated radios on loopback.
#include "BackendFixture.h"

#include <Save.h>
#include <Service.h>
#include <TestServers.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <TemporaryProfile.h>

using namespace VelkorGUI;
using qmtest::newRadio;

// Each test gets a new Service and signal log on a settings file name of its own. The simulated
// fleet is started once in initTestCase and shared by every test, so init clears faults and a test
// that sets latency resets it itself.
class ServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshProfileLoadsNothing();
    void addAndRemoveKeepTheFileInStep();
    void refusedAddWritesNothing();
    void restartRestoresEveryValue();
    void tickEstablishesRefreshesAndSkipsPassive();
    void ticksDuringSlowAttemptStartOneAttempt();
    void timerDrivesTheTicks();
    void refreshKeepsOneSessionAndSendsThePasswordOnce();
    void traceTextForAutomaticMcs();
    void removingOrClosingEndsTheSessions();
    void refreshIsOneRequestPerRadio();
    void timerCycleIsHandedOutInSlices();

private:
    // Turns the fleet's address for radio i into a QString; i indexes the fleet's radios, 0 to 5
    // here.
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    // The counter is incremented before formatting, so the first call gives "/service-1.ini" and
    // the second "/service-2.ini", and no two tests in one run share a file.
    QString nextFile() { return QStringLiteral("/service-%1.ini").arg(++files); }

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<qmtest::SignalLog> log;
    // Lives as long as the test object, so the numbering continues across tests instead of
    // starting over.
    int files = 0;
    // The current test's file name, kept so a test can build a second Service on the same file to
    // act as a restart.
    QString file;
};

void ServiceTest::initTestCase()
{
    fleet = qmtest::startFleet("127.0.65.1", 6, [](std::vector<radiosim::RadioConfig> &radios) {
        for (auto &r : radios)
            r.stations = {{"", -60, -95}};
    });
    // A null fleet means the simulator could not start; failing in initTestCase makes QtTest skip
    // every test function.
    QVERIFY(fleet);
}

void ServiceTest::init()
{
    // Removes faults an earlier test left on any radio, such as slow, drop or refuse-destroy.
    fleet->command("clear all");
    file = nextFile();
    // A fresh Service on the new file, so each test starts with no saved radios.
    service = std::make_unique<Service>(nullptr, file);
    // The log is built on this service and so is released before it, as cleanup does.
    log = std::make_unique<qmtest::SignalLog>(service.get());
}

void ServiceTest::cleanup()
{
    // The order matters: the log watches the service and is dropped first.
    log.reset();
    service.reset();
}

void ServiceTest::freshProfileLoadsNothing()
{
    QSignalSpy added(service.get(), &Service::radioAdded);
    // On a file nobody has written, loading emits no radioAdded and leaves the manager without
    // hosts.
    service->loadSavedRadios();
    QCOMPARE(added.size(), 0);
    QVERIFY(service->radioManager()->hosts().isEmpty());
}

void ServiceTest::addAndRemoveKeepTheFileInStep()
{
    QSignalSpy removed(service.get(), &Service::radioRemoved);
    // Passive radios are saved but not contacted by a refresh, as
    // tickEstablishesRefreshesAndSkipsPassive shows, so this test exercises only the file.
    service->addRadio(newRadio(host(0), DeviceState::PASSIVE));
    service->addRadio(newRadio(host(1), DeviceState::PASSIVE));
    const QString path = service->radioSave()->filePath();
    // An add is written by the settings writer thread, without the window waiting for it.
    QTRY_COMPARE_WITH_TIMEOUT(QSettings(path, QSettings::IniFormat).value("Radios/size").toInt(), 2, 5000);
    {
        // QSettings numbers array entries from 1, so the first radio added is Radios/1 and the
        // second is Radios/2.
        QSettings raw(path, QSettings::IniFormat);
        QCOMPARE(raw.value("Radios/1/host").toString(), host(0));
        QCOMPARE(raw.value("Radios/2/host").toString(), host(1));
    }
    // Removing a known host emits radioRemoved once and drops the host's entry from the file.
    service->removeRadio(host(0));
    QCOMPARE(removed.size(), 1);
    service->removeRadio(host(0)); // unknown now: the file stays as it is
    QCOMPARE(removed.size(), 2);
    // Argument 1 of that second emission is a VoidResult without a value, so the remove of an
    // unknown host is reported as an error.
    QVERIFY(!removed[1][1].value<VoidResult>().has_value());
    // Written by the settings writer thread too.
    QTRY_COMPARE_WITH_TIMEOUT(QSettings(path, QSettings::IniFormat).value("Radios/size").toInt(), 1, 5000);
    // The remaining radio is renumbered: host(1) was stored at Radios/2 and is now Radios/1.
    QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.value("Radios/1/host").toString(), host(1));
}

void ServiceTest::refusedAddWritesNothing()
{
    // Both adds emit radioAdded; the second carries an error because its host is already present.
    QSignalSpy added(service.get(), &Service::radioAdded);
    RadioInfo *first = newRadio(host(0), DeviceState::PASSIVE);
    first->name = "kept";
    service->addRadio(first);
    RadioInfo *second = newRadio(host(0), DeviceState::PASSIVE);
    second->name = "refused";
    // The host is the same as first's, so this record is refused whatever its name holds.
    service->addRadio(second);
    QCOMPARE(added.size(), 2);
    QVERIFY(!added[1][1].value<RadioInfoResult>().has_value());
    // Reads the file back. loadRadios returns heap records that the caller owns, and qDeleteAll
    // below frees them.
    const auto loaded = service->radioSave()->loadRadios();
    QCOMPARE(loaded.size(), 1);
    // The file holds only the first record's name, so the refused add wrote nothing over it.
    QCOMPARE(loaded[0]->name, std::optional<QString>("kept"));
    qDeleteAll(loaded);
}

void ServiceTest::restartRestoresEveryValue()
{
    // An ACTIVE radio is connected and read automatically once it is added.
    RadioInfo *info = newRadio(host(2), DeviceState::ACTIVE);
    info->name = "Ridge";
    service->addRadio(info);
    // Waits until every read has arrived and none is pending, so the values compared after the
    // restart are all set.
    QTRY_VERIFY_WITH_TIMEOUT(info->mcs && info->power && info->frequency && info->firmware && info->wirelessInfo &&
                                 info->requestsInProgress.isEmpty(),
                             10000);
    // Marks the radio as the base device; this is checked as isBase after the restart.
    service->setBaseDevice(host(2));
    // Copied by value, so the comparisons below read no field through info once the service is
    // gone.
    const RadioInfo before = *info;
    service.reset();

    // A second Service on the same file stands for a restart of the program.
    Service restarted(nullptr, file);
    QSignalSpy added(&restarted, &Service::radioAdded);
    restarted.loadSavedRadios();
    QCOMPARE(added.size(), 1);
    // Argument 1 of radioAdded is a RadioInfoResult, and dereferencing it gives the loaded record.
    const RadioInfo *after = *added[0][1].value<RadioInfoResult>();
    QVERIFY(after->loadedFromSettings);
    QCOMPARE(after->name, before.name);
    QCOMPARE(after->username, before.username);
    QCOMPARE(after->password, before.password);
    QCOMPARE(after->state, DeviceState::ACTIVE);
    QVERIFY(after->isBase);
    QCOMPARE(after->firmware, before.firmware);
    QCOMPARE(after->wirelessInfo, before.wirelessInfo);
    QCOMPARE(after->supportedFrequencies, before.supportedFrequencies);
    QCOMPARE(after->mcs->value, before.mcs->value);
    // Compared as ISO text, which holds whole seconds only, so a timestamp that loses its
    // milliseconds on the way through the file still matches.
    QCOMPARE(after->mcs->receivedAt.toString(Qt::ISODate), before.mcs->receivedAt.toString(Qt::ISODate));
    QCOMPARE(after->power->value, before.power->value);
    QCOMPARE(after->frequency->value, before.frequency->value);
    QCOMPARE(after->frequency->receivedAt.toString(Qt::ISODate), before.frequency->receivedAt.toString(Qt::ISODate));
    // Associations are expected back empty because they are not among the restored values.
    QVERIFY(!after->associations);
    // Loaded radios are not written back.
    QSettings raw(restarted.radioSave()->filePath(), QSettings::IniFormat);
    // A size of 2 here would mean the loaded record had been appended to the file again.
    QCOMPARE(raw.value("Radios/size").toInt(), 1);
}

void ServiceTest::tickEstablishesRefreshesAndSkipsPassive()
{
    RadioInfo *connected = newRadio(host(0), DeviceState::ACTIVE);
    // Given "wrong" as its third argument, this radio fails to connect; the passive radio on
    // host(3) is there to show it is left alone.
    RadioInfo *failed = newRadio(host(1), DeviceState::ACTIVE, "wrong");
    service->addRadio(connected);
    service->addRadio(failed);
    service->addRadio(newRadio(host(3), DeviceState::PASSIVE));
    QTRY_VERIFY_WITH_TIMEOUT(
        connected->connectionStatus == Status::SUCCESS && failed->connectionStatus == Status::FAILURE, 5000);
    // Read after the first attempts settle, so any later growth could only come from the refresh.
    const int passiveRequests = fleet->radio(3).requestCount();
    log->clear();

    service->refreshActiveRadios();
    // Compared right after the call, so both starts are signalled synchronously inside
    // refreshActiveRadios, in add order. The connected radio gets a CONNECTION check, the failed
    // one a new ESTABLISH_CONNECTION attempt and the passive one nothing.
    QCOMPARE(log->entries, (QStringList{host(0) + " started CONNECTION", host(1) + " started ESTABLISH_CONNECTION"}));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated CONNECTION ok"), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(1) + " updated ESTABLISH_CONNECTION error"), 1, 5000);
    // The passive radio answered no request during the refresh.
    QCOMPARE(fleet->radio(3).requestCount(), passiveRequests);
}

void ServiceTest::ticksDuringSlowAttemptStartOneAttempt()
{
    // The slow fault with 1500 delays radio 2's answers, holding the first attempt open across
    // both ticks.
    fleet->command("fault " + fleet->host(2) + " slow 1500");
    RadioInfo *info = newRadio(host(2), DeviceState::ACTIVE);
    service->addRadio(info);
    // addRadio already started the attempt and both ticks find it running, so the count stays at
    // 1: one start from the add and none from the ticks.
    service->refreshActiveRadios();
    service->refreshActiveRadios();
    QCOMPARE(log->count(host(2) + " started ESTABLISH_CONNECTION"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(info->connectionStatus, Status::SUCCESS, 5000);
    // Only one attempt ran, so only one ok result arrives.
    QCOMPARE(log->count(host(2) + " updated ESTABLISH_CONNECTION ok"), 1);
}

void ServiceTest::timerDrivesTheTicks()
{
    service->addRadio(newRadio(host(0), DeviceState::ACTIVE));
    // The add's own connection gives the first ok; the timer's ticks give the rest.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated CONNECTION ok"), 1, 5000);
    service->setAutoRefreshInterval(50);
    service->startAutoRefresh();
    // Three oks means the add's one plus at least two ticks of the timer.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(host(0) + " updated CONNECTION ok") >= 3, 5000);
    // Stopped before the test returns and cleanup destroys the service.
    service->stopAutoRefresh();
}

void ServiceTest::refreshKeepsOneSessionAndSendsThePasswordOnce()
{
    radiosim::RadioModel &radio = fleet->radio(4);
    RadioInfo *info = newRadio(host(4), DeviceState::ACTIVE);
    service->addRadio(info);
    QTRY_COMPARE_WITH_TIMEOUT(info->connectionStatus, Status::SUCCESS, 5000);
    const QString connected = host(4) + " updated CONNECTION ok";
    // These are the log-ins so far, all from the add's connection; no refresh below may raise the
    // count.
    const int logins = radio.loginCount();

    for (int cycle = 1; cycle <= 12; ++cycle) {
        service->refreshActiveRadios();
        // The add gave ok number 1, so cycle n brings the count to 1 + n, and cycle 12 brings it
        // to 13.
        QTRY_COMPARE_WITH_TIMEOUT(log->count(connected), 1 + cycle, 5000);
    }
    QCOMPARE(radio.loginCount(), logins);
    // Twelve checks reused the one session, with no new log-in and still exactly one live session
    // on the radio.
    QCOMPARE(radio.liveSessions(), 1);

    // Unreachable stays unreachable: the check fails and no log-in is tried.
    fleet->command("fault " + fleet->host(4) + " drop");
    service->refreshActiveRadios();
    // Under drop the check ends in an error, the status turns FAILURE, and the login count stays
    // the same.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(4) + " updated CONNECTION error"), 1, 5000);
    QCOMPARE(info->connectionStatus, Status::FAILURE);
    QCOMPARE(radio.loginCount(), logins);
    // Clears only radio 4's fault, making it reachable again.
    fleet->command("clear " + fleet->host(4));

    // A radio that has forgotten the session (restarted, or idle too long) gets one new log-in.
    radio.expireSessions();
    service->refreshActiveRadios();
    // 14 = 1 from the add + 12 cycles + this one; the dropped cycle gave an error, not an ok.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(connected), 14, 5000);
    QCOMPARE(info->connectionStatus, Status::SUCCESS);
    // Exactly one new log-in replaces the expired session, and again only one session is live.
    QCOMPARE(radio.loginCount(), logins + 1);
    QCOMPARE(radio.liveSessions(), 1);
}

void ServiceTest::traceTextForAutomaticMcs()
{
    // An empty text is sent as automatic and traced as "Auto"; ignoreMessage also fails the test
    // if that line is not printed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("- Setting MCS value to: +\"Auto\""));
    // No radio was added at this address, so the service knows no such host.
    service->setMcs("127.0.65.99", "");
    // The trace is still printed, and the request fails with the unknown-host text for MCS_SET.
    QCOMPARE(log->lastError("127.0.65.99", RequestType::MCS_SET), "MCS_SET failed: unknown host 127.0.65.99");
}

// A removed radio's session, and at closing every radio's, is destroyed on the radio rather
// than left open until it expires; closing waits about a second at most for all together.
void ServiceTest::removingOrClosingEndsTheSessions()
{
    // Radio 3 is made to refuse session destruction, so its session is expected to outlive the
    // close.
    fleet->command("fault " + fleet->host(3) + " refuse-destroy");
    for (int i = 0; i < 5; ++i)
        service->addRadio(newRadio(host(i), DeviceState::ACTIVE));
    for (int i = 0; i < 5; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(service->radioManager()->hasWorker(host(i)), 10000);
    for (std::size_t i = 0; i < 5; ++i)
        QCOMPARE(fleet->radio(i).liveSessions(), 1);

    service->removeRadio(host(0));
    // The removed radio's session is destroyed on the radio rather than left to expire.
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(0).liveSessions(), 0, 5000);

    fleet->radio(4).setLatency(4000); // answers far too late
    QElapsedTimer closing;
    closing.start();
    // Timed from here: dropping the log and destroying the service must take under 1500 ms, even
    // though radio 4 now has a latency of 4000.
    log.reset();
    service.reset();
    QVERIFY2(closing.elapsed() < 1500, qPrintable(QString::number(closing.elapsed())));
    // Radios 1 and 2 had their sessions destroyed during the close; radio 4 is not checked because
    // its answer comes too late.
    QCOMPARE(fleet->radio(1).liveSessions(), 0);
    QCOMPARE(fleet->radio(2).liveSessions(), 0);
    QCOMPARE(fleet->radio(3).liveSessions(), 1); // its access rules refuse: left to expire
    // Reset because the fleet, and this latency with it, outlives the test.
    fleet->radio(4).setLatency(0);
}

namespace {

// What the library panel does on every successful connection outcome: ask for the reads.
void readAfterEachConnection(Service &service)
{
    // The service is also the context object, so Qt drops the connection when that service is
    // destroyed and the captured reference is not used afterwards.
    QObject::connect(&service, &Service::radioInfoUpdated, &service,
                     [&service](const QString &host, RequestType type, const QVariantResult &update) {
                         // Reads follow only a CONNECTION update that holds a value whose payload
                         // is SUCCESS; errors and other request types are ignored.
                         if (type == RequestType::CONNECTION && update &&
                             updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                             service.refreshAllRadioInfo(host, false);
                     });
}

bool everythingRead(const RadioInfo &info)
{
    // True once the radio is connected, every read field is present, the frequency list is
    // non-empty and no request is pending.
    return info.connectionStatus == Status::SUCCESS && info.firmware && info.wirelessInfo &&
           !info.supportedFrequencies.empty() && info.associations && info.mcs && info.power && info.frequency &&
           info.requestsInProgress.isEmpty();
}

} // namespace

// Requests are what the radio answered; connections its TLS handshakes (the key read at
// first contact is a handshake without a request).
void ServiceTest::refreshIsOneRequestPerRadio()
{
    // No other test here uses radio 5, so its counters move only with this test's traffic.
    const std::size_t radio = 5;
    // A snapshot of (requests answered, TLS connections) for radio 5; the checks compare the
    // differences between two snapshots.
    const auto counts = [&] {
        return std::pair<int, long>(fleet->radio(radio).requestCount(), fleet->tlsCounters(radio).connections);
    };
    readAfterEachConnection(*service);
    auto start = counts();
    RadioInfo *info = newRadio(host(5), DeviceState::ACTIVE);
    service->addRadio(info);
    QTRY_VERIFY_WITH_TIMEOUT(everythingRead(*info), 5000);
    // First contact costs 2 requests (the log-in and the batch) over 3 connections; the extra
    // connection is the key read.
    QCOMPARE(counts(), std::pair(start.first + 2, start.second + 3)); // key, log-in, one batch

    const QString connected = host(5) + " updated CONNECTION ok";
    for (int cycle = 1; cycle <= 3; ++cycle) {
        start = counts();
        service->refreshActiveRadios();
        // Each cycle's CONNECTION ok also triggers the reads through readAfterEachConnection.
        QTRY_COMPARE_WITH_TIMEOUT(log->count(connected), 1 + cycle, 5000);
        // Waits for those reads to finish before counting.
        QTRY_VERIFY_WITH_TIMEOUT(info->requestsInProgress.isEmpty(), 5000);
        // Per cycle, the check and the reads together cost one request over one connection.
        QCOMPARE(counts(), std::pair(start.first + 1, start.second + 1));
    }
    QVERIFY(everythingRead(*info));

    // Started again with the radio's key known: the log-in and one batch.
    log.reset();
    service.reset();
    start = counts();
    Service restarted(nullptr, file);
    readAfterEachConnection(restarted);
    // Loading an ACTIVE radio connects it. Because the key is saved there is no key-read
    // handshake, so the cost is 2 requests over 2 connections instead of 3.
    restarted.loadSavedRadios();
    // An optional record pointer; the double dereference below requires it to be present.
    const auto reloaded = restarted.radioManager()->getRadioInfo(host(5));
    QVERIFY(reloaded.has_value());
    QTRY_VERIFY_WITH_TIMEOUT(everythingRead(**reloaded), 5000);
    QCOMPARE(counts(), std::pair(start.first + 2, start.second + 2));
}

// A refresh cycle visits every radio; started by the timer it is handed out a slice per
// event-loop turn, so that no single event of the window's thread does the whole fleet.
void ServiceTest::timerCycleIsHandedOutInSlices()
{
    // Addresses where nothing listens: every connection is refused at once, and each
    // radio's refresh is a connection attempt started by the cycle.
    constexpr int kRadios = 200;
    // host(0) has the form address:port, and section 1 after ':' keeps only the port.
    const QString port = host(0).section(':', 1);
    for (int i = 0; i < kRadios; ++i)
        service->addRadio(newRadio(QStringLiteral("127.0.66.%1:%2").arg(i + 1).arg(port), DeviceState::ACTIVE));
    const auto failedAttempts = [&] {
        return std::count_if(log->entries.cbegin(), log->entries.cend(),
                             [](const QString &e) { return e.endsWith(" updated ESTABLISH_CONNECTION error"); });
    };
    // Waits until each of the 200 first attempts started by addRadio has failed before measuring.
    QTRY_COMPARE_WITH_TIMEOUT(failedAttempts(), kRadios, 20000);
    log->clear();

    // Started requests counted per event the service handles.
    struct PerEvent : QObject {
        // The total number of requestStarted signals so far.
        int started = 0;
        // The value of started when the previous event arrived.
        int atLastEvent = 0;
        // The largest number of starts seen between two events.
        int most = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            // Starts since the previous event are counted against the event that follows; for
            // example, started at 64 with atLastEvent at 0 makes most 64.
            most = std::max(most, started - atLastEvent);
            atLastEvent = started;
            // The filter never consumes the event, so the service behaves as it would without it.
            return false;
        }
    } perEvent;
    connect(service.get(), &Service::requestStarted, &perEvent, [&] { ++perEvent.started; });
    service->installEventFilter(&perEvent);

    service->refreshActiveRadiosInSlices();
    // Nothing starts synchronously, because slicing begins on a later event-loop turn.
    QCOMPARE(perEvent.started, 0); // nothing before the event loop's next turn
    QTRY_VERIFY_WITH_TIMEOUT(!service->refreshCycleHandingOut(), 5000);
    // Closes the last interval, since starts after the final event have not yet been counted into
    // most.
    perEvent.eventFilter(nullptr, nullptr);
    // All 200 radios were visited in the one cycle.
    QCOMPARE(perEvent.started, kRadios);
    // No single event started more than 64 requests.
    QVERIFY2(perEvent.most <= 64, qPrintable(QString::number(perEvent.most)));
    // The filter is a local object, so it is removed from the service before it goes out of scope.
    service->removeEventFilter(&perEvent);
}

int main(int argc, char **argv)
{
    // Runs the tests with a QCoreApplication through the helper's temporary profile.
    return qmtest::runInTemporaryProfile<QCoreApplication, ServiceTest>(argc, argv);
}

#include "tst_service.moc"
