// A small fleet under every fault a field network produces: the failing radio's
// outcome, and the others keep working.
#include "BackendFixture.h"

#include <Save.h>
#include <Service.h>
#include <TestServers.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace VelkorGUI;
using qmtest::newRadio;

namespace {

// Longest gap between ticks of a 20 ms timer on the GUI thread while it runs.
class StallWatch : public QObject {
public:
    // The timer ticks only when the event loop runs, so a long gap means the GUI thread was kept
    // busy. Because last starts at 0, the first gap is measured from the clock's start.
    StallWatch()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    qint64 longest = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
};

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreachableRadio();
    void slowRadioTimesOutWithoutBlocking();
    void brokenAnswers_data();
    void brokenAnswers();
    void refusedSettingsAreFailures_data();
    void refusedSettingsAreFailures();
    void sessionExpiryIsHealedByTheNextRefresh();
    void simulatorRestartReconnectsWithinTwoTicks();
    void serviceDestroyedWhileSlowCallsRun();
    void killedWriterLeavesALoadableFile();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    void connectAll();
    void expectHealthy(const QList<int> &radios);

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Service> service;
    std::unique_ptr<qmtest::SignalLog> log;
    QList<RadioInfo *> radios;
    int files = 0;
};

void FaultsTest::initTestCase()
{
    // Five simulated radios with one station each, kept for the whole test case.
    fleet = qmtest::startFleet("127.0.66.1", 5, [](std::vector<radiosim::RadioConfig> &configs) {
        for (auto &r : configs)
            r.stations = {{"", -62, -95}};
    });
    QVERIFY(fleet);
}

void FaultsTest::init()
{
    // Clears faults left by a failed earlier test before each test.
    fleet->command("clear all");
    // Each test gets its own numbered settings file, so radios stored by one test are not loaded
    // by the next.
    service = std::make_unique<Service>(nullptr, QStringLiteral("/faults-%1.ini").arg(++files));
    log = std::make_unique<qmtest::SignalLog>(service.get());
    // What the library panel does on every successful connection outcome.
    connect(service.get(), &Service::radioInfoUpdated, service.get(),
            [this](const QString &h, RequestType type, const QVariantResult &update) {
                // Only a successful connection triggers the full refresh. The service is the
                // context object, so this connection ends with it.
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    service->refreshAllRadioInfo(h, false);
            });
    radios.clear();
}

void FaultsTest::cleanup()
{
    // The log goes before the service it listens to; the fleet's faults are then cleared for the
    // next test.
    log.reset();
    service.reset();
    fleet->command("clear all");
}

void FaultsTest::connectAll()
{
    // Every simulated radio is added as active, in fleet order, so radios[i] matches host(i).
    for (int i = 0; i < int(fleet->size()); ++i) {
        radios << newRadio(host(i), DeviceState::ACTIVE);
        service->addRadio(radios.last());
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(radios.begin(), radios.end(),
                                         [](RadioInfo *r) {
                                             // Settled means no connection attempt under way and
                                             // no request pending. This also waits out the full
                                             // refresh started by the handler in init.
                                             return r->connectionStatus != Status::IN_PROGRESS &&
                                                    r->requestsInProgress.isEmpty();
                                         }),
                             10000);
}

void FaultsTest::expectHealthy(const QList<int> &which)
{
    for (int i : which) {
        RadioInfo *r = radios[i];
        QCOMPARE(r->connectionStatus, Status::SUCCESS);
        // A healthy radio has connected and filled in every value the full refresh reads.
        QVERIFY(r->firmware && r->wirelessInfo && r->power && r->frequency && r->mcs);
    }
}

void FaultsTest::unreachableRadio()
{
    fleet->command("fault " + fleet->host(1) + " unreachable");
    connectAll();
    // This is the failure recorded during connectAll.
    const auto outcome = log->last(host(1), RequestType::ESTABLISH_CONNECTION);
    QVERIFY(outcome && !*outcome);
    QCOMPARE((*outcome).error().kind, Velkor::ErrorKind::Network);
    // Refused at once, not a timeout.
    QVERIFY2((*outcome).error().message.starts_with("Failed to send request: COULDNT_CONNECT"),
             (*outcome).error().message.c_str());
    QCOMPARE(radios[1]->connectionStatus, Status::FAILURE);
    expectHealthy({0, 2, 3, 4});

    // The next tick tries again; once the radio listens it connects.
    service->refreshActiveRadios();
    // The refresh retries the failing radio and logs its second failure.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(1) + " updated ESTABLISH_CONNECTION error"), 2, 5000);
    fleet->command("clear all");
    service->refreshActiveRadios();
    // With the fault cleared, the next refresh connects, and mcs then arrives through the full
    // refresh that the init handler starts.
    QTRY_COMPARE_WITH_TIMEOUT(radios[1]->connectionStatus, Status::SUCCESS, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(radios[1]->mcs.has_value(), 5000);
}

void FaultsTest::slowRadioTimesOutWithoutBlocking()
{
    connectAll();
    // A 6 second delay outlasts the request timeout, which the checks below put at about 5
    // seconds.
    fleet->command("fault " + fleet->host(2) + " slow 6000");
    StallWatch watch;
    QElapsedTimer timer;
    timer.start();
    // Sends two requests to the slow radio, frequency queued behind power, and one power request
    // to each of the others.
    service->getPower(host(2));
    service->getFrequency(host(2));
    for (int i : {0, 1, 3, 4})
        service->getPower(host(i));
    // The other radios answer before the slow one gives up; that it has not is checked right after.
    QTRY_VERIFY_WITH_TIMEOUT(
        log->count(host(0) + " updated POWER_GET ok") == 1 && log->count(host(4) + " updated POWER_GET ok") == 1, 4500);
    QVERIFY(log->count(host(2) + " updated POWER_GET error") == 0);
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(2) + " updated POWER_GET error"), 1, 15000);
    const qint64 failedAfter = timer.elapsed();
    // A timeout never fires early; the message says it was the timeout.
    QVERIFY2(failedAfter >= 4900, QByteArray::number(failedAfter));
    QVERIFY(log->lastError(host(2), RequestType::POWER_GET).startsWith("Failed to send request: OPERATION_TIMEDOUT"));
    // A GUI thread blocked by the slow radio would stall for the whole 5 s; the bound
    // leaves room for a sanitizer build on a loaded 2-core machine.
    QVERIFY2(watch.longest < 2500, QByteArray::number(watch.longest));
    // The request queued behind the slow one still gets its outcome, whichever it is.
    fleet->command("clear all");
    // Once the fault is gone, the queued frequency request must end with some outcome, success or
    // error.
    QTRY_VERIFY_WITH_TIMEOUT(log->last(host(2), RequestType::FREQUENCY_GET).has_value(), 12000);
}

void FaultsTest::brokenAnswers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<Velkor::ErrorKind>("kind");
    // Each row pairs a fault with the error kind expected: malformed or empty answers are parse
    // errors, while a dropped connection and an oversized body are network errors.
    QTest::newRow("html 500") << "html500" << Velkor::ErrorKind::Parse;
    QTest::newRow("invalid json") << "invalid-json" << Velkor::ErrorKind::Parse;
    QTest::newRow("empty body") << "empty-body" << Velkor::ErrorKind::Parse;
    QTest::newRow("dropped connection") << "drop" << Velkor::ErrorKind::Network;
    QTest::newRow("10 MB body") << "huge-body" << Velkor::ErrorKind::Network;
}

void FaultsTest::brokenAnswers()
{
    QFETCH(QString, fault);
    QFETCH(Velkor::ErrorKind, kind);
    connectAll();
    RadioInfo *r = radios[3];
    // Values from the successful connection, kept to check that failed reads leave them untouched.
    const auto power = r->power;
    const auto frequency = r->frequency;
    const auto firmware = r->firmware;
    fleet->command("fault " + fleet->host(3) + " " + fault.toStdString());
    // Cleared so that lookups below see only the requests that follow.
    log->clear();
    service->getPower(host(3));
    service->getFrequency(host(3));
    service->getFirmwareInfo(host(3));
    service->getAssociations(host(3));
    // A request to a healthy radio alongside, which shows the others keep working.
    service->getPower(host(0));
    // Waits until the broken radio has nothing pending and the healthy one has answered.
    QTRY_VERIFY_WITH_TIMEOUT(r->requestsInProgress.isEmpty() && log->count(host(0) + " updated POWER_GET ok") == 1,
                             15000);
    for (RequestType type : {RequestType::POWER_GET, RequestType::FREQUENCY_GET, RequestType::FIRMWARE_GET,
                             RequestType::ASSOCIATION_GET}) {
        const auto update = log->last(host(3), type);
        // Each of the four requests must have failed with the row's error kind.
        QVERIFY(update && !*update);
        QCOMPARE((*update).error().kind, kind);
    }
    QCOMPARE(r->power, power);
    QCOMPARE(r->frequency, frequency);
    QCOMPARE(r->firmware, firmware);
}

void FaultsTest::refusedSettingsAreFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    // Each row gives a fault and the expected start of the error message for both settings.
    QTest::newRow("permission denied") << "ubus-status 6"
                                       << "UBUS status not OK";
    QTest::newRow("iw refuses the value") << "exec-exit 234"
                                          << "Command failed with exit code 234: command failed";
}

void FaultsTest::refusedSettingsAreFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    connectAll();
    // Read from the simulated radio itself, so the check below sees what the radio holds rather
    // than what the service cached.
    const auto mcsBefore = fleet->radio(1).fixedMcs();
    const int powerBefore = fleet->radio(1).txPowerMbm();
    fleet->command("fault " + fleet->host(1) + " " + fault.toStdString());
    log->clear();
    service->setMcs(host(1), QStringLiteral("5"));
    service->setPower(host(1), QStringLiteral("11"));
    QTRY_VERIFY_WITH_TIMEOUT(log->last(host(1), RequestType::MCS_SET) && log->last(host(1), RequestType::POWER_SET),
                             5000);
    for (RequestType type : {RequestType::MCS_SET, RequestType::POWER_SET}) {
        // Exactly one error for each setting, with the expected message start.
        QCOMPARE(log->count(host(1) + " updated " + requestTypeToString(type) + " error"), 1);
        QVERIFY2(log->lastError(host(1), type).startsWith(error), qPrintable(log->lastError(host(1), type)));
    }
    // A refused setting leaves the radio's values as they were.
    QCOMPARE(fleet->radio(1).fixedMcs(), mcsBefore);
    QCOMPARE(fleet->radio(1).txPowerMbm(), powerBefore);
}

void FaultsTest::sessionExpiryIsHealedByTheNextRefresh()
{
    connectAll();
    // Every radio's session ends, so the next call gets a session error.
    fleet->command("expire all");
    service->getPower(host(0));
    QTRY_VERIFY_WITH_TIMEOUT(!log->lastError(host(0), RequestType::POWER_GET).isEmpty(), 5000);
    // The failed call must carry exactly this error code.
    QCOMPARE(log->last(host(0), RequestType::POWER_GET).value().error().code, -32002);

    log->clear();
    // A refresh reconnects; a CONNECTION ok for the first host shows its session was renewed.
    service->refreshActiveRadios();
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated CONNECTION ok"), 1, 5000);
    service->getPower(host(0));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(0) + " updated POWER_GET ok"), 1, 5000);
    // The last host's association read arrives through the full refresh that the init handler
    // starts after reconnecting, so the other radios recovered too.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(host(4) + " updated ASSOCIATION_GET ok"), 1, 5000);
}

void FaultsTest::simulatorRestartReconnectsWithinTwoTicks()
{
    connectAll();
    // With the simulator down, one refresh must fail every radio and leave nothing pending.
    fleet->stop();
    service->refreshActiveRadios();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(radios.begin(), radios.end(),
                                         [](RadioInfo *r) {
                                             return r->connectionStatus == Status::FAILURE &&
                                                    r->requestsInProgress.isEmpty();
                                         }),
                             5000);
    // Restarted on the same hosts; the next refresh must then reconnect every radio, with exactly
    // one successful connection each.
    QVERIFY(fleet->start().has_value());
    log->clear();
    service->refreshActiveRadios();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(radios.begin(), radios.end(),
                                         [](RadioInfo *r) {
                                             return r->connectionStatus == Status::SUCCESS &&
                                                    r->requestsInProgress.isEmpty();
                                         }),
                             5000);
    for (int i = 0; i < radios.size(); ++i)
        QCOMPARE(log->count(host(i) + " updated CONNECTION ok"), 1);
}

void FaultsTest::serviceDestroyedWhileSlowCallsRun()
{
    connectAll();
    // Every radio now answers after 6 seconds, past the timeout.
    fleet->command("fault all slow 6000");
    QList<int> requestsBefore;
    // Records request counts first, so the waits below can see each call reach its radio.
    for (int i = 0; i < radios.size(); ++i)
        requestsBefore << fleet->radio(static_cast<std::size_t>(i)).requestCount();
    for (int i = 0; i < radios.size(); ++i)
        service->getPower(host(i));
    // The first radio is removed right after its call was issued.
    service->removeRadio(host(0));
    // Every remaining radio has its call inside the radio before the service goes.
    for (int i = 1; i < radios.size(); ++i) {
        radiosim::RadioModel &radio = fleet->radio(static_cast<std::size_t>(i));
        QTRY_VERIFY_WITH_TIMEOUT(radio.requestCount() > requestsBefore[i], 5000);
    }
    QElapsedTimer timer;
    timer.start();
    // Destroys the log first, then the service, timed from just before.
    log.reset();
    service.reset();
    // The calls take 6 s and would time out after 5 s; returning well before shows they
    // were aborted. Wide, because sanitizer builds on a shared 2-core machine are slow.
    QVERIFY2(timer.elapsed() < 4000, QByteArray::number(timer.elapsed()));
}

void FaultsTest::killedWriterLeavesALoadableFile()
{
    QTemporaryDir profile;
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child keeps its settings in a fresh directory of its own, with the backend's logging off
    // so its output holds only its progress lines.
    env.insert("XDG_CONFIG_HOME", profile.path());
    env.insert("QT_LOGGING_RULES", "velkor.*=false");
    writer.setProcessEnvironment(env);
    // Runs this same test binary in writer mode.
    writer.start(QCoreApplication::applicationFilePath(), {"--writer"});
    QVERIFY(writer.waitForStarted());
    // Kill it in the middle of its bursts, after it has rewritten the file a few times.
    QByteArray output;
    // readAllStandardOutput returns only data not read before, so each poll appends to output. The
    // third rewrite means the file has been replaced a few times already.
    QTRY_VERIFY_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains("rewrite 3"), 20000);
    writer.kill();
    QVERIFY(writer.waitForFinished(5000));

    // Points this process at the child's directory, so Save opens the file the child was writing.
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    Save save("/Quilm.ini");
    const auto loaded = save.loadRadios();
    // All 60 radios must load, in the order written, despite the kill.
    QCOMPARE(loaded.size(), 60);
    for (int i = 0; i < loaded.size(); ++i)
        QCOMPARE(loaded[i]->host, QStringLiteral("127.0.67.%1").arg(i + 1));
    qDeleteAll(loaded);
}

// Child mode: store 60 radios, then update their values in bursts until killed.
static int runWriter()
{
    // Same file name the parent reads; the XDG_CONFIG_HOME the parent set decides where it lives.
    Save save("/Quilm.ini");
    // Stores 60 radios once, then loops forever; only the parent's kill ends the process.
    for (int i = 0; i < 60; ++i) {
        RadioInfo r;
        r.host = QStringLiteral("127.0.67.%1").arg(i + 1);
        r.username = "admin";
        r.password = "admin";
        r.state = DeviceState::ACTIVE;
        save.saveRadio(&r);
    }
    ino_t inode = 0;
    int rewrites = 0;
    for (int burst = 0;; ++burst) {
        for (int i = 0; i < 60; ++i) {
            const QString host = QStringLiteral("127.0.67.%1").arg(i + 1);
            // The stored MCS value cycles through 0 to 14 by burst, so every burst changes the
            // file.
            save.saveMcsValue(host, {burst % 15, QDateTime::currentDateTime()});
            save.saveRadioFirmware(host, Velkor::Firmware{});
        }
        // Lets pending events run between bursts.
        QCoreApplication::processEvents();
        struct stat st {};
        // A new inode at the file path means a new file replaced the old one rather than being
        // written in place. Each change is printed and flushed at once so the parent sees it while
        // the child still runs.
        if (::stat(save.filePath().toLocal8Bit().constData(), &st) == 0 && st.st_ino != inode) {
            inode = st.st_ino;
            std::printf("rewrite %d\n", ++rewrites);
            std::fflush(stdout);
        }
    }
}

int main(int argc, char **argv)
{
    // The first argument selects writer mode.
    const bool writer = argc > 1 && qstrcmp(argv[1], "--writer") == 0;
    QTemporaryDir config;
    // The test process uses a temporary config directory, set before QCoreApplication exists; the
    // writer keeps the directory its parent gave it.
    if (!writer)
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmast");
    // Writer mode never returns from runWriter.
    if (writer)
        return runWriter();
    FaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
