// The manager end to end against simulated radios on loopback.
#include "BackendFixture.h"

#include <TestServers.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace VelkorGUI;
using qmtest::newRadio;

// Each test gets a fresh Manager and SignalLog from init(). The simulated fleet of four loopback
// radios is started once in initTestCase() and shared by every test, so a test that changes a
// radio's settings carries that change into later tests.
class ManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passiveRadioGetsNoWorker();
    void passiveRadioIsNeverContacted_data();
    void passiveRadioIsNeverContacted();
    void activeRadioConnectsAndReadsEverything();
    void failedLoginReportsBothOutcomes();
    void duplicateAddIsRefusedAndReleased();
    void roadOfOneRequest();
    void duplicateRequestRefusedUntilResolved();
    void stuckRequestWarns();
    void unknownHostIsReported();
    void neverEstablishedRadioRetriesOnce();
    void frequencyValidation_data();
    void frequencyValidation();
    void validFrequencyReachesTheRadio();
    void deviceRefreshAgeRules();
    void emptyAssociationsSkipMcs();
    void baseDeviceToggling();
    void localSettingsOnUnknownHost();
    void removeRadioWithoutWorker();
    void queuedCallsNeverReachTheRadio_data();
    void queuedCallsNeverReachTheRadio();
    void reAddDuringSlowLoginIgnoresTheOldWorker();
    void listenersMayRemoveRadiosDuringEmits();
    void destroyWhileSlowCallsRun();

private:
    // Turns a fleet index (0 to 3) into the QString host used both for manager calls and for
    // matching log entries such as "<host> started POWER_GET".
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    // Adds radio i as ACTIVE and blocks until the connection refresh has settled, so a test can
    // start from a fully read record.
    RadioInfo *addConnected(int i);

    // Radios are addressed by index; radio 3 has no stations, which sets it apart in
    // addConnected() and emptyAssociationsSkipMcs().
    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Manager> manager;
    // Records the manager's signals as text lines of the form "<host> started <TYPE>" or "<host>
    // updated <TYPE> ok|error", along with the raw updates for payload checks.
    std::unique_ptr<qmtest::SignalLog> log;
};

void ManagerTest::initTestCase()
{
    fleet = qmtest::startFleet("127.0.64.1", 4, [](std::vector<radiosim::RadioConfig> &radios) {
        for (auto &r : radios) {
            r.band = "5800";
            r.model = "QM-5800-2K-XR";
            r.channel = 149;
            r.bandwidth = 20;
            r.stations = {{"", -61, -95}, {"", -75, -95}};
        }
        // Radio 3 keeps no stations, so its association list reads back empty and no MCS read
        // follows it.
        radios[3].stations.clear();
    });
    // If the fleet could not start, this fails the whole test case before any test runs.
    QVERIFY(fleet);
}

void ManagerTest::init()
{
    // Removes faults such as "slow" that an earlier test injected, so every test starts with
    // radios that answer promptly.
    fleet->command("clear all");
    manager = std::make_unique<Manager>();
    // The log attaches to this manager instance, so it must be rebuilt whenever the manager is.
    log = std::make_unique<qmtest::SignalLog>(manager.get());
}

void ManagerTest::cleanup()
{
    // The log is released before the manager it observes; destroying the manager waits for its
    // radio threads.
    log.reset();
    manager.reset();
}

// newRadio builds the record; adding it as ACTIVE starts the log-in and the refresh reads without
// further calls.
RadioInfo *ManagerTest::addConnected(int i)
{
    RadioInfo *info = newRadio(host(i), DeviceState::ACTIVE);
    manager->addRadioRequest(info);
    // QTRY_VERIFY returns from the enclosing function on failure, which only compiles in a void
    // function. The immediately invoked lambda provides that scope; on failure the test is still
    // marked failed and info is returned.
    [&] {
        // Settled means no request in flight, a frequency read, and an MCS value for every radio
        // but 3, which is never asked for MCS because it has no associations. The 10 s timeout
        // covers the whole chain of reads.
        QTRY_VERIFY_WITH_TIMEOUT(info->requestsInProgress.isEmpty() && info->mcs.has_value() == (i != 3) &&
                                     info->frequency.has_value(),
                                 10000);
    }();
    return info;
}

// A PASSIVE radio is stored and reported synchronously but never contacted: no worker, no log
// entries, and its status stays IN_PROGRESS.
void ManagerTest::passiveRadioGetsNoWorker()
{
    QSignalSpy added(manager.get(), &Manager::addRadioResult);
    RadioInfo *info = newRadio(host(0), DeviceState::PASSIVE);
    manager->addRadioRequest(info);
    // addRadioResult has already fired when addRadioRequest returns, so no wait is needed.
    QCOMPARE(added.size(), 1);
    // The result in the signal's second argument wraps the very pointer that was passed in.
    QCOMPARE(*added[0][1].value<RadioInfoResult>(), info);
    QVERIFY(log->entries.isEmpty());
    QVERIFY(!manager->hasWorker(host(0)));
    QCOMPARE(info->connectionStatus, Status::IN_PROGRESS);
    QCOMPARE(*manager->getRadioInfo(host(0)), info);
    // An unknown host yields an error result rather than an empty value.
    QCOMPARE(manager->getRadioInfo("127.0.64.99").error().message, std::string("Host 127.0.64.99 is not saved"));
    // The value types are registered with Qt's meta-type system under these plain names.
    QCOMPARE(QMetaType::fromName("RadioInfo"), QMetaType::fromType<RadioInfo>());
    QCOMPARE(QMetaType::fromName("SupportedFrequencies"), QMetaType::fromType<Velkor::SupportedFrequencies>());
    QCOMPARE(QMetaType::fromName("Channel"), QMetaType::fromType<Velkor::Channel>());

    // Moving it to ACTIVE is the explicit way to reach it.
    manager->setStateRequest(host(0), DeviceState::ACTIVE);
    // setStateRequest alone creates no worker (see baseDeviceToggling), so the connection must be
    // asked for explicitly.
    manager->establishConnectionRequest(host(0));
    QTRY_COMPARE_WITH_TIMEOUT(info->connectionStatus, Status::SUCCESS, 5000);
}

// Each row pairs a manager call with the request type that its error is filed under; both refresh
// calls report as CONNECTION.
void ManagerTest::passiveRadioIsNeverContacted_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<RequestType>("type");
    QTest::newRow("MCS get") << "getMcs" << RequestType::MCS_GET;
    QTest::newRow("power get") << "getPower" << RequestType::POWER_GET;
    QTest::newRow("frequency get") << "getFrequency" << RequestType::FREQUENCY_GET;
    QTest::newRow("associations") << "getAssociations" << RequestType::ASSOCIATION_GET;
    QTest::newRow("connection refresh") << "refreshConnection" << RequestType::CONNECTION;
    QTest::newRow("full refresh") << "fullRefresh" << RequestType::CONNECTION;
    QTest::newRow("MCS set") << "setMcs" << RequestType::MCS_SET;
    QTest::newRow("power set") << "setPower" << RequestType::POWER_SET;
}

void ManagerTest::passiveRadioIsNeverContacted()
{
    QFETCH(QString, request);
    QFETCH(RequestType, type);
    // Maps a row name to the manager call. The MCS and power values are arbitrary because nothing
    // may be sent.
    const QMap<QString, std::function<void(const QString &)>> requests{
        {"getMcs", [this](const QString &h) { manager->getMcsRequest(h); }},
        {"getPower", [this](const QString &h) { manager->getPowerRequest(h); }},
        {"getFrequency", [this](const QString &h) { manager->getFrequencyRequest(h); }},
        {"getAssociations", [this](const QString &h) { manager->getAssociationsRequest(h); }},
        {"refreshConnection", [this](const QString &h) { manager->refreshConnectionRequest(h); }},
        {"fullRefresh", [this](const QString &h) { manager->fullRadioInfoRefreshRequest(h); }},
        {"setMcs", [this](const QString &h) { manager->setMcsRequest(h, QStringLiteral("3")); }},
        {"setPower", [this](const QString &h) { manager->setPowerRequest(h, QStringLiteral("20")); }},
    };
    manager->addRadioRequest(newRadio(host(2), DeviceState::PASSIVE));
    // Snapshot of what the radio has received, compared again at the end.
    const int before = fleet->radio(2).requestCount();

    requests[request](host(2));
    // Every refused call uses the same message pattern, "<TYPE> failed: <host> is PASSIVE ...",
    // built from requestTypeToString.
    QCOMPARE(log->lastError(host(2), type),
             requestTypeToString(type) + " failed: " + host(2) + " is PASSIVE and not connected. Move it to ACTIVE to "
                                                                 "connect.");
    // No request was started for the passive radio, not even briefly.
    QVERIFY(log->entries.filter(host(2) + " started").isEmpty());
    QVERIFY(!manager->hasWorker(host(2)));
    // Anything sent would have arrived by the time a round trip to another radio is back.
    RadioInfo *probe = newRadio(host(0), DeviceState::ACTIVE);
    manager->addRadioRequest(probe);
    QTRY_COMPARE_WITH_TIMEOUT(probe->connectionStatus, Status::SUCCESS, 5000);
    // An unchanged count shows that none of the calls put anything on the wire.
    QCOMPARE(fleet->radio(2).requestCount(), before);
}

void ManagerTest::activeRadioConnectsAndReadsEverything()
{
    // Only the start of ESTABLISH_CONNECTION is logged synchronously; everything else arrives
    // later from the worker.
    RadioInfo *info = newRadio(host(0), DeviceState::ACTIVE);
    manager->addRadioRequest(info);
    const QString h = host(0);
    QCOMPARE(log->entries, QStringList{h + " started ESTABLISH_CONNECTION"});
    // CONNECTION ok is the last of the nine entries expected below, so waiting for it means the
    // prefix is complete.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(h + " updated CONNECTION ok") == 1, 5000);

    // The refresh's requests start before the outcome of the log-in is announced.
    const QStringList expected{h + " started ESTABLISH_CONNECTION",  h + " started FIRMWARE_GET",
                               h + " started WIRELESS_SETTINGS_GET", h + " started SUPPORTED_FREQUENCIES_GET",
                               h + " started ASSOCIATION_GET",       h + " started POWER_GET",
                               h + " started FREQUENCY_GET",         h + " updated ESTABLISH_CONNECTION ok",
                               h + " updated CONNECTION ok"};
    // Only the prefix is compared, because the results of the reads (and the MCS read after
    // associations) follow in an order that is not fixed.
    QCOMPARE(log->entries.mid(0, expected.size()), expected);
    // The CONNECTION update carries the Status outcome, while ESTABLISH_CONNECTION ok carries an
    // invalid, empty payload.
    QCOMPARE(updatePayload<RequestType::CONNECTION>(*log->last(h, RequestType::CONNECTION).value()), Status::SUCCESS);
    QVERIFY(!log->last(h, RequestType::ESTABLISH_CONNECTION).value()->isValid());
    QCOMPARE(info->connectionStatus, Status::SUCCESS);
    QVERIFY(manager->hasWorker(h));

    // Waiting for MCS covers the whole refresh, since MCS is read only after associations arrive,
    // as the last check confirms.
    QTRY_VERIFY_WITH_TIMEOUT(info->mcs.has_value() && info->requestsInProgress.isEmpty(), 10000);
    QVERIFY(info->firmware && info->wirelessInfo && info->power && info->frequency && info->associations);
    // These values come from the fleet configuration: sub_model matches band 5800, there are two
    // stations, and the channel is 149.
    QCOMPARE(info->firmware->sub_model, std::string("5800"));
    QCOMPARE(info->supportedFrequencies.size(), 3u);
    QCOMPARE(info->associations->value.size(), 2u);
    QCOMPARE(info->frequency->value.channel, 149);
    QVERIFY(log->entries.indexOf(h + " updated ASSOCIATION_GET ok") < log->entries.indexOf(h + " updated MCS_GET ok"));
}

void ManagerTest::failedLoginReportsBothOutcomes()
{
    // The third argument "wrong" makes the simulated log-in fail.
    RadioInfo *info = newRadio(host(1), DeviceState::ACTIVE, "wrong");
    manager->addRadioRequest(info);
    QTRY_COMPARE_WITH_TIMEOUT(info->connectionStatus, Status::FAILURE, 5000);
    const QString h = host(1);
    // A failed log-in reports twice: ESTABLISH_CONNECTION as an error and CONNECTION as ok with a
    // FAILURE payload. None of the refresh reads start.
    QCOMPARE(log->entries, (QStringList{h + " started ESTABLISH_CONNECTION", h + " updated ESTABLISH_CONNECTION error",
                                        h + " updated CONNECTION ok"}));
    QCOMPARE(updatePayload<RequestType::CONNECTION>(*log->last(h, RequestType::CONNECTION).value()), Status::FAILURE);
    QCOMPARE(log->last(h, RequestType::ESTABLISH_CONNECTION).value().error().code, 6);
    // A failed log-in leaves no worker behind.
    QVERIFY(!manager->hasWorker(h));
}

void ManagerTest::duplicateAddIsRefusedAndReleased()
{
    // Both the accepted add and the refused add emit addRadioResult synchronously.
    QSignalSpy added(manager.get(), &Manager::addRadioResult);
    RadioInfo *first = newRadio(host(0), DeviceState::PASSIVE);
    first->name = "first";
    manager->addRadioRequest(first);
    manager->addRadioRequest(newRadio(host(0), DeviceState::ACTIVE)); // released by the manager
    QCOMPARE(added.size(), 2);
    // The refusal is carried in the second emission's result, with code -1 and kind Invalid.
    const auto refused = added[1][1].value<RadioInfoResult>();
    QCOMPARE(refused.error(),
             (Velkor::Error{Velkor::ErrorKind::Invalid, -1, "Failed to add radio: Host already exists"}));
    // The stored record is still the first one, and its name is untouched by the refused
    // duplicate.
    QCOMPARE(*manager->getRadioInfo(host(0)), first);
    QCOMPARE(first->name, std::optional<QString>("first"));
    QVERIFY(log->entries.isEmpty());
}

// Follows one set and one get through their whole course: started synchronously, tracked in
// requestsInProgress, cleared on the update, and stored with a timestamp.
void ManagerTest::roadOfOneRequest()
{
    RadioInfo *info = addConnected(0);
    // The spy is created after addConnected, so the MCS read made during connection is not
    // counted.
    QSignalSpy saved(manager.get(), &Manager::saveRadioMcsValue);
    const QDateTime before = QDateTime::currentDateTime();
    // Clearing the log makes the entry lists below cover only this test's requests.
    log->clear();

    manager->setMcsRequest(host(0), "7");
    QCOMPARE(log->entries, QStringList{host(0) + " started MCS_SET"});
    QVERIFY(info->requestsInProgress.contains(RequestType::MCS_SET));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated MCS_SET ok"), 1, 5000);
    // A successful set reports an invalid, empty payload, just as ESTABLISH_CONNECTION ok does.
    QVERIFY(!log->last(host(0), RequestType::MCS_SET).value()->isValid());
    QVERIFY(info->requestsInProgress.isEmpty());

    manager->getMcsRequest(host(0));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated MCS_GET ok"), 1, 5000);
    QCOMPARE(updatePayload<RequestType::MCS_GET>(*log->last(host(0), RequestType::MCS_GET).value()), 7);
    QCOMPARE(info->mcs->value, 7);
    // receivedAt is set when the value arrives, so it is at least the time taken before the set.
    QVERIFY(info->mcs->receivedAt >= before);
    // Only the MCS_GET emits saveRadioMcsValue; the MCS_SET before it did not.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0][1].value<TimestampedValue<int>>(), *info->mcs);
}

void ManagerTest::duplicateRequestRefusedUntilResolved()
{
    addConnected(0);
    // An 800 ms delay keeps the first POWER_GET in flight while the second is asked for.
    fleet->command("fault " + fleet->host(0) + " slow 800");
    log->clear();
    manager->getPowerRequest(host(0));
    manager->getPowerRequest(host(0)); // refused silently
    QCOMPARE(log->entries, QStringList{host(0) + " started POWER_GET"});
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated POWER_GET ok"), 1, 5000);
    // Once the first one has resolved, the same request type is accepted again.
    manager->getPowerRequest(host(0));
    QCOMPARE(log->count(host(0) + " started POWER_GET"), 2);
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated POWER_GET ok"), 2, 5000);
}

void ManagerTest::stuckRequestWarns()
{
    RadioInfo *info = addConnected(0);
    // A 1500 ms delay keeps the FIRMWARE_GET in flight long enough for the duplicate below.
    fleet->command("fault " + fleet->host(0) + " slow 1500");
    manager->getFirmwareInfoRequest(host(0));
    // Back-dating startedAt by 61 s stands in for a minute of waiting; the warning reports that
    // age in whole seconds.
    info->requestsInProgress[RequestType::FIRMWARE_GET].startedAt = QDateTime::currentDateTime().addSecs(-61);
    // An ignoreMessage that is never matched fails the test, so this also asserts that the warning
    // is printed. The duplicate is still refused.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FIRMWARE_GET request for host .* has been in progress for "
                                                          "61 seconds\\. The request may be stuck\\.$"));
    manager->getFirmwareInfoRequest(host(0));
    QCOMPARE(log->count(host(0) + " started FIRMWARE_GET"), 2); // the first read at connection, then one
    // Lets the slow read finish before cleanup tears the manager down.
    QTRY_VERIFY_WITH_TIMEOUT(info->requestsInProgress.isEmpty(), 5000);
}

void ManagerTest::unknownHostIsReported()
{
    // Unknown hosts get an error update without any start entry. The wording differs between a
    // data request and a connection request.
    manager->getPowerRequest("127.0.64.99");
    QCOMPARE(log->lastError("127.0.64.99", RequestType::POWER_GET), "POWER_GET failed: unknown host 127.0.64.99");
    manager->establishConnectionRequest("127.0.64.99");
    QCOMPARE(log->lastError("127.0.64.99", RequestType::ESTABLISH_CONNECTION),
             "Failed to add Velkor: missing radio info for host 127.0.64.99");
    QCOMPARE(log->entries.filter("started").size(), 0);
}

void ManagerTest::neverEstablishedRadioRetriesOnce()
{
    RadioInfo *info = newRadio(host(1), DeviceState::ACTIVE, "wrong");
    manager->addRadioRequest(info);
    // The first log-in has already failed, so the radio is known but was never established.
    QTRY_COMPARE_WITH_TIMEOUT(info->connectionStatus, Status::FAILURE, 5000);
    // A 600 ms delay keeps the retry's log-in running while the next two calls arrive.
    fleet->command("fault " + fleet->host(1) + " slow 600");
    // The count is taken after the failed log-in, so any increase comes only from what follows.
    const int loginsBefore = fleet->radio(1).requestCount();

    // A data request on a never-established radio fails and starts one new log-in attempt.
    manager->getPowerRequest(host(1));
    QCOMPARE(log->lastError(host(1), RequestType::POWER_GET),
             "POWER_GET failed. Radio connection never established to " + host(1) + " reattempting connection...");
    // While that attempt runs, a further connection attempt logs this warning instead of starting
    // another.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Already trying to establish connection to radio for"));
    manager->getFrequencyRequest(host(1));
    manager->establishConnectionRequest(host(1)); // refused silently while the attempt runs
    // Two starts in total: the original log-in and the single retry.
    QCOMPARE(log->count(host(1) + " started ESTABLISH_CONNECTION"), 2);
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(1) + " updated ESTABLISH_CONNECTION error"), 2, 5000);
    // Exactly one request reached the radio, namely the retry's log-in.
    QCOMPARE(fleet->radio(1).requestCount() - loginsBefore, 1);
}

// Validation runs in order: supported list, then band, then channel, then bandwidth. Each row is
// built to fail at a different step. Both "5800" and "5800 (5 GHz)" pass the band step.
void ManagerTest::frequencyValidation_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<bool>("clearSupported");
    QTest::addColumn<QString>("error");
    QTest::newRow("no supported list") << "5800" << 149 << 20 << true << "Supported frequencies is empty";
    QTest::newRow("unknown band") << "3650 MHz" << 149 << 20 << false
                                  << "Could not find frequency band '3650 MHz' in supported frequencies";
    QTest::newRow("unknown channel") << "5800 (5 GHz)" << 36 << 20 << false
                                     << "Channel '36' not found in supported frequencies";
    QTest::newRow("unknown bandwidth") << "5800" << 149 << 160 << false
                                       << "Bandwidth '160' not found in supported frequencies";
}

void ManagerTest::frequencyValidation()
{
    QFETCH(QString, band);
    QFETCH(int, channel);
    QFETCH(int, bandwidth);
    QFETCH(bool, clearSupported);
    QFETCH(QString, error);
    // The list is emptied after connecting, because the connection refresh itself fills it.
    RadioInfo *info = addConnected(0);
    if (clearSupported)
        info->supportedFrequencies.clear();
    const int before = fleet->radio(0).requestCount();
    // The warning text is the error text word for word.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(error));
    manager->setFrequencyRequest(host(0), Velkor::Frequency{band.toStdString(), channel, 0, bandwidth});
    QCOMPARE(log->lastError(host(0), RequestType::FREQUENCY_SET), error);
    // A request that fails validation is never entered into requestsInProgress.
    QVERIFY(!info->requestsInProgress.contains(RequestType::FREQUENCY_SET));
    // An unchanged count shows that validation failed before anything was sent.
    QCOMPARE(fleet->radio(0).requestCount(), before);
}

void ManagerTest::validFrequencyReachesTheRadio()
{
    RadioInfo *info = addConnected(2);
    // The labelled band "5800 (5 GHz)" is accepted; the radio later reads back the plain "5800".
    manager->setFrequencyRequest(host(2), Velkor::Frequency{"5800 (5 GHz)", 157, 5785, 40});
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(2) + " updated FREQUENCY_SET ok"), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(2).channel(), 157, 5000);
    manager->getFrequencyRequest(host(2));
    QTRY_COMPARE_WITH_TIMEOUT(info->frequency->value, (Velkor::Frequency{"5800", 157, 5785, 40}), 5000);
    // Setting channel 149 again leaves radio 2 as initTestCase configured it for later tests.
    manager->setFrequencyRequest(host(2), Velkor::Frequency{"5800", 149, 5745, 20});
    QTRY_COMPARE_WITH_TIMEOUT(fleet->radio(2).channel(), 149, 5000);
}

void ManagerTest::deviceRefreshAgeRules()
{
    RadioInfo *info = addConnected(0);
    // Runs prepare, then one device refresh, and reports whether both POWER_GET and FREQUENCY_GET
    // were started synchronously by that refresh. It waits for the refresh to finish before
    // returning.
    const auto readsSettings = [&](auto prepare) {
        prepare();
        log->clear();
        manager->refreshDeviceRequest(host(0));
        const bool power = log->count(host(0) + " started POWER_GET") == 1;
        const bool frequency = log->count(host(0) + " started FREQUENCY_GET") == 1;
        // The lambda gives QTRY_VERIFY a void scope inside this bool-returning helper.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(info->requestsInProgress.isEmpty(), 5000); }();
        return power && frequency;
    };
    // Back-dates both stored values by the given number of seconds.
    const auto age = [&](int seconds) {
        info->power->receivedAt = QDateTime::currentDateTime().addSecs(-seconds);
        info->frequency->receivedAt = QDateTime::currentDateTime().addSecs(-seconds);
    };
    // Values 30 s old are not read again, while 60 s old ones are; the log checks that follow
    // refer to the 30 s refresh.
    QVERIFY(!readsSettings([&] { age(30); }));
    QCOMPARE(log->count(host(0) + " started FIRMWARE_GET"), 0); // known values are not read again
    // Associations are read on every device refresh, whatever their age.
    QCOMPARE(log->count(host(0) + " started ASSOCIATION_GET"), 1);
    QVERIFY(readsSettings([&] { age(60); }));
    // A full refresh reads them with its session check, in the same request.
    age(0);
    log->clear();
    manager->fullRadioInfoRefreshRequest(host(0));
    QTRY_VERIFY_WITH_TIMEOUT(log->count(host(0) + " updated CONNECTION ok") == 1 && info->requestsInProgress.isEmpty(),
                             5000);
    QCOMPARE(log->count(host(0) + " started POWER_GET"), 1);
    QCOMPARE(log->count(host(0) + " started FREQUENCY_GET"), 1);
    // The full-refresh flag is cleared once that refresh has finished.
    QVERIFY(!info->fullRefreshPending);
    // After the full refresh, a plain device refresh finds fresh values and reads nothing.
    QVERIFY(!readsSettings([&] { age(0); }));
}

void ManagerTest::emptyAssociationsSkipMcs()
{
    // Radio 3 has no stations, so addConnected stops waiting without an MCS value.
    RadioInfo *info = addConnected(3);
    QVERIFY(info->associations && info->associations->value.empty());
    QCOMPARE(log->count(host(3) + " started MCS_GET"), 0);
    // Even an explicit MCS request is not started while the association list is empty.
    manager->getMcsRequest(host(3));
    QCOMPARE(log->count(host(3) + " started MCS_GET"), 0);
    QVERIFY(!info->mcs);
}

void ManagerTest::baseDeviceToggling()
{
    // Only PASSIVE radios without workers are used, so every change below is synchronous.
    QSignalSpy saved(manager.get(), &Manager::saveBaseDevice);
    manager->addRadioRequest(newRadio(host(0), DeviceState::PASSIVE));
    manager->addRadioRequest(newRadio(host(1), DeviceState::PASSIVE));
    manager->addRadioRequest(newRadio(host(2), DeviceState::PASSIVE));
    manager->setStateRequest(host(0), DeviceState::ACTIVE);
    manager->setStateRequest(host(1), DeviceState::ACTIVE);
    log->clear();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not ACTIVE"));
    manager->setBaseDeviceRequest(host(2));
    // Only an ACTIVE radio may become the base; the refusal is both logged and warned.
    QCOMPARE(log->lastError(host(2), RequestType::BASE_DEVICE_SET), "Base device must be ACTIVE");

    manager->setBaseDeviceRequest(host(0));
    QCOMPARE(*manager->getBaseRadio(), *manager->getRadioInfo(host(0)));
    log->clear();
    manager->setBaseDeviceRequest(host(1));
    // Moving the base first clears the old one, then marks the new one.
    QCOMPARE(log->entries,
             (QStringList{host(0) + " updated BASE_DEVICE_SET ok", host(1) + " updated BASE_DEVICE_SET ok"}));
    // The BASE_DEVICE_SET payload is the new flag: false for the old base and true for the new
    // one.
    QCOMPARE(updatePayload<RequestType::BASE_DEVICE_SET>(*log->updates[0].update), false);
    QCOMPARE(updatePayload<RequestType::BASE_DEVICE_SET>(*log->updates.last().update), true);

    log->clear();
    manager->setStateRequest(host(1), DeviceState::PASSIVE);
    // Making the base radio PASSIVE clears its base flag before the state change is reported.
    QCOMPARE(log->entries, (QStringList{host(1) + " updated BASE_DEVICE_SET ok", host(1) + " updated STATE_SET ok"}));
    QVERIFY(!manager->getBaseRadio());

    manager->setBaseDeviceRequest(host(0));
    // Asking for the current base again toggles it off, and saveBaseDevice reports false.
    manager->setBaseDeviceRequest(host(0)); // asking again clears it
    QVERIFY(!manager->getBaseRadio());
    QCOMPARE(saved.last()[1].toBool(), false);
    // None of these state or base changes created a worker.
    QVERIFY(!manager->hasWorker(host(0))); // state changes create no workers
}

void ManagerTest::localSettingsOnUnknownHost()
{
    QSignalSpy saveName(manager.get(), &Manager::saveRadioName);
    QSignalSpy saveIcon(manager.get(), &Manager::saveRadioIcon);
    QTest::ignoreMessage(QtWarningMsg, "Host 127.0.64.99 does not exist");
    manager->setNameRequest("127.0.64.99", "x");
    // An unknown host for a name yields both a warning and an error update.
    QCOMPARE(log->lastError("127.0.64.99", RequestType::NAME_SET), "Host does not exist");
    QTest::ignoreMessage(QtWarningMsg, "Host 127.0.64.99 does not exist");
    manager->setIconRequest("127.0.64.99", ":/x.svg");
    // The icon request on the unknown host only warned; the single update is the name error.
    QCOMPARE(log->updates.size(), 1);

    manager->addRadioRequest(newRadio(host(0), DeviceState::PASSIVE));
    manager->setNameRequest(host(0), "Ridge");
    manager->setIconRequest(host(0), ":/resources/icons/tower.svg");
    // The NAME_SET payload is the new name, and each change emits its save signal once.
    QCOMPARE(updatePayload<RequestType::NAME_SET>(*log->last(host(0), RequestType::NAME_SET).value()), "Ridge");
    QCOMPARE((*manager->getRadioInfo(host(0)))->iconPath, std::optional<QString>(":/resources/icons/tower.svg"));
    QCOMPARE(saveName.size(), 1);
    QCOMPARE(saveIcon.size(), 1);
}

void ManagerTest::removeRadioWithoutWorker()
{
    QSignalSpy removed(manager.get(), &Manager::removeRadioResult);
    manager->addRadioRequest(newRadio(host(0), DeviceState::PASSIVE));
    // Removing a radio that has no worker completes synchronously.
    manager->removeRadioRequest(host(0));
    QCOMPARE(removed.size(), 1);
    QVERIFY(removed[0][1].value<VoidResult>().has_value());
    QVERIFY(!manager->getRadioInfo(host(0)));
    manager->removeRadioRequest(host(0));
    // A second removal of the same host reports an error.
    QCOMPARE(removed[1][1].value<VoidResult>().error().message, std::string("Failed to remove radio info"));
}

void ManagerTest::queuedCallsNeverReachTheRadio_data()
{
    QTest::addColumn<bool>("removeFirst");
    QTest::newRow("removal") << true;
    QTest::newRow("shutdown") << false;
}

// Five calls for a slow radio: the first runs alone, the other four are taken up by
// its thread as one batch once it returns. When the second is in the radio, the
// radio is removed or the manager closed: the three still waiting must not reach
// the radio, and nothing may report back.
void ManagerTest::queuedCallsNeverReachTheRadio()
{
    QFETCH(bool, removeFirst);
    addConnected(1);
    radiosim::RadioModel &radio = fleet->radio(1);
    // The current settings are saved so that a queued set that ran would show up as a change.
    const auto mcsBefore = radio.fixedMcs();
    const int powerBefore = radio.txPowerMbm();
    fleet->command("fault " + fleet->host(1) + " slow 1500");
    const int before = radio.requestCount();
    manager->getFirmwareInfoRequest(host(1));
    manager->getPowerRequest(host(1));
    // The requested MCS always differs from the current one, so the comparison after shutdown can
    // detect a set that ran.
    manager->setMcsRequest(host(1), mcsBefore == 3 ? "4" : "3");
    // A radio value of 1000 matches a requested "10", so the request is "11" in that case and
    // always differs from the current power.
    manager->setPowerRequest(host(1), powerBefore == 1000 ? "11" : "10");
    manager->getFrequencyRequest(host(1));
    QTRY_COMPARE_WITH_TIMEOUT(radio.requestCount(), before + 2, 5000); // the second call is in the radio
    log->clear();

    if (removeFirst) {
        QSignalSpy removed(manager.get(), &Manager::removeRadioResult);
        // Removal reports at once even though the radio's thread is still inside a slow call.
        manager->removeRadioRequest(host(1));
        QCOMPARE(removed.size(), 1);
        QVERIFY(removed[0][1].value<VoidResult>().has_value());
        QVERIFY(!manager->hasWorker(host(1)));
    }
    // Destruction waits for every radio thread, so whatever was still queued would have run by now.
    manager.reset();
    // Gives any event still queued a chance to run, so a late report would reach the log before it
    // is checked.
    QCoreApplication::processEvents();
    // The two calls, and the one that ends the radio's session.
    QCOMPARE(radio.requestCount(), before + 3);
    // Unchanged MCS and power show that the two queued sets never ran.
    QCOMPARE(radio.fixedMcs(), mcsBefore);
    QCOMPARE(radio.txPowerMbm(), powerBefore);
    QVERIFY2(log->entries.isEmpty(), qPrintable(log->entries.join('\n')));
}

// The first record's log-in is slow and fails; the radio is removed and added again
// with the right password. Only the second worker's outcome may reach the new record.
void ManagerTest::reAddDuringSlowLoginIgnoresTheOldWorker()
{
    radiosim::RadioModel &radio = fleet->radio(0);
    // With a 1500 ms delay, the first record's failing log-in is still running when the radio is
    // removed.
    fleet->command("fault " + fleet->host(0) + " slow 1500");
    const int before = radio.requestCount();
    manager->addRadioRequest(newRadio(host(0), DeviceState::ACTIVE, "wrong"));
    QTRY_COMPARE_WITH_TIMEOUT(radio.requestCount(), before + 1, 5000); // the first log-in is in the radio
    manager->removeRadioRequest(host(0));
    RadioInfo *fresh = newRadio(host(0), DeviceState::ACTIVE);
    manager->addRadioRequest(fresh);

    // Only the second worker's successful log-in may be reported for this host; the old worker's
    // error must never surface.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated ESTABLISH_CONNECTION ok"), 1, 10000);
    QCOMPARE(log->count(host(0) + " updated ESTABLISH_CONNECTION error"), 0);
    QCOMPARE(log->count(host(0) + " updated CONNECTION ok"), 1);
    QCOMPARE(fresh->connectionStatus, Status::SUCCESS);
    QVERIFY(manager->hasWorker(host(0)));
}

// Listeners run inside the manager's emits and may remove radios there, also the one
// being worked on or the one the manager is walking past.
void ManagerTest::listenersMayRemoveRadiosDuringEmits()
{
    // Hosts outside the fleet, which are never contacted because no worker is created for them.
    const QString a = "127.0.64.201", b = "127.0.64.202", c = "127.0.64.203";
    for (const QString &h : {a, b, c}) {
        manager->addRadioRequest(newRadio(h, DeviceState::PASSIVE));
        manager->setStateRequest(h, DeviceState::ACTIVE); // active, still without a worker
    }
    manager->setBaseDeviceRequest(a);
    // The spy starts after a became base, so it counts only emissions caused by the change to c.
    QSignalSpy bases(manager.get(), &Manager::saveBaseDevice);
    QObject context;
    // When a's base flag is cleared, the listener removes a, which the manager is walking past,
    // and c, which is about to become base.
    connect(manager.get(), &Manager::saveBaseDevice, &context, [&](const QString &h, bool isBase) {
        if (h == a && !isBase) {
            manager->removeRadioRequest(a); // the entry being walked past
            manager->removeRadioRequest(c); // the radio becoming the base
        }
    });
    manager->setBaseDeviceRequest(c);
    // Only a's clearing was emitted: c was gone before it could be marked, so no base remains.
    QCOMPARE(bases.size(), 1); // a cleared; nothing for the removed c
    QVERIFY(!manager->getBaseRadio().has_value());
    QCOMPARE(manager->hosts(), QStringList{b});

    // A device refresh whose first request start makes a listener remove the radio.
    RadioInfo *info = addConnected(3);
    // Without a known firmware, the device refresh starts with FIRMWARE_GET (known values are not
    // read again, as deviceRefreshAgeRules shows).
    info->firmware.reset();
    connect(manager.get(), &Manager::requestStarted, &context, [&](const QString &h, RequestType type) {
        if (h == host(3) && type == RequestType::FIRMWARE_GET)
            manager->removeRadioRequest(h);
    });
    log->clear();
    manager->refreshDeviceRequest(host(3), true);
    QCOMPARE(manager->getRadioInfo(host(3)).has_value(), false);
    // Removing the radio inside the first start stops the rest of the refresh, so only that one
    // start was logged.
    QCOMPARE(log->entries, QStringList{host(3) + " started FIRMWARE_GET"});
}

void ManagerTest::destroyWhileSlowCallsRun()
{
    addConnected(0);
    addConnected(2);
    // A 6 s delay is longer than the calls' 5 s timeout, so only aborting them can end them
    // quickly.
    fleet->command("fault all slow 6000");
    const int before = fleet->radio(0).requestCount();
    manager->getPowerRequest(host(0));
    manager->getPowerRequest(host(2));
    manager->removeRadioRequest(host(2));                                    // a retiring thread too
    // Waits until radio 0 has received the call, so destruction must cut off a call that is really
    // in progress.
    QTRY_VERIFY_WITH_TIMEOUT(fleet->radio(0).requestCount() > before, 5000); // the call is in the radio
    QElapsedTimer timer;
    timer.start();
    log.reset();
    manager.reset();
    // The calls take 6 s and time out after 5 s; returning well before shows they were
    // aborted. Wide, because sanitizer builds on a shared 2-core machine are slow.
    QVERIFY2(timer.elapsed() < 4000, QByteArray::number(timer.elapsed()));
    // Removes the 6 s delay so the shared fleet answers promptly again.
    fleet->command("clear all");
}

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ManagerTest)
#include "tst_manager.moc"
