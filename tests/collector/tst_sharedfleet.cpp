// Several quillmast-collector processes sharing one fleet of simulated radios through a
// real PostgreSQL server: every radio polled by exactly one of them, a killed one's radios
// taken over within the threshold, a paused one standing down and coming back, and a new
// one taking about its share, never with a radio polled twice for more than a cycle. The
// threshold is shortened through the environment; the waits poll the database.
#include <FleetShares.h>
#include <Save.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <BackendFixture.h>
#include <PostgresServer.h>
#include <TemporaryProfile.h>
#include <TestServers.h>

#include <chrono>
#include <csignal>
#include <map>
#include <mutex>

using namespace VelkorGUI;

namespace {

const QString kCollector = QStringLiteral(COLLECTOR_PATH);
const QString kPassword = QStringLiteral("pw-shared-fleet");
constexpr int kRadios = 60;
constexpr int kThresholdMs = 3000;
// As the collector derives it from the threshold.
constexpr int kHeartbeatMs = kThresholdMs / 6;
constexpr int kIntervalSeconds = 1;
// Samples are stamped to the second.
constexpr int kStampSeconds = 1;
// The new owner's log-in and first answers, on a machine that may be busy with other builds.
constexpr int kLoginSeconds = 2;
// How long after its collector dies a radio is polled again: the threshold, the heartbeat
// round that notices, and the log-in.
constexpr double kTakeoverSeconds = (kThresholdMs + kHeartbeatMs) / 1000.0 + kLoginSeconds;
// The longest gap in a radio's history: that, and the cycle before the death, stamped to the second.
constexpr double kLongestGapSeconds = kTakeoverSeconds + kIntervalSeconds + kStampSeconds;
constexpr int kWaitMs = 45000;

using Owners = std::map<QString, QString>; // host -> collector

// One radio's samples: (time, collector), in time order.
using Timeline = std::vector<std::pair<qint64, QString>>;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every call a radio answered, by the session it came in: each collector logs in by itself,
// so two sessions calling one radio at once are two collectors polling it.
class SessionCalls {
public:
    void add(std::size_t radio, const std::string &session)
    {
        const std::lock_guard lock(mutex);
        calls[radio][session].push_back(steadyMs());
    }
    // The milliseconds since `sinceMs` in which two sessions polled one radio, counting each
    // call as covering one refresh interval from it; by radio.
    std::map<std::size_t, qint64> doublePolledMs(qint64 sinceMs, qint64 intervalMs) const
    {
        const std::lock_guard lock(mutex);
        std::map<std::size_t, qint64> twice;
        for (const auto &[radio, sessions] : calls) {
            // +1 where a session's covered stretch starts, -1 where it ends.
            std::map<qint64, int> edges;
            for (const auto &[session, times] : sessions) {
                qint64 start = -1;
                qint64 end = -1;
                for (const qint64 at : times) {
                    if (at < sinceMs)
                        continue;
                    if (at > end) {
                        if (end >= 0) {
                            ++edges[start];
                            --edges[end];
                        }
                        start = at;
                    }
                    end = at + intervalMs;
                }
                if (end >= 0) {
                    ++edges[start];
                    --edges[end];
                }
            }
            int active = 0;
            qint64 last = 0;
            for (const auto &[at, change] : edges) {
                if (active > 1)
                    twice[radio] += at - last;
                active += change;
                last = at;
            }
        }
        return twice;
    }

private:
    mutable std::mutex mutex;
    std::map<std::size_t, std::map<std::string, std::vector<qint64>>> calls;
};

} // namespace

class SharedFleetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threeCollectorsCoverEveryRadioOnce();
    void killedCollectorsRadiosMoveWithinTheThreshold();
    void pausedCollectorStandsDownAndTakesItsShareBack();
    void collectorCutOffFromTheDatabaseStandsDown();
    void fourthCollectorTakesAboutAQuarter();

private:
    static QStringList threeCollectors()
    {
        return {QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east")};
    }
    QProcess *startCollector(const QString &id);
    // Starts them together and waits until each polls its share; notes when.
    bool startAndSettle(const QStringList &ids);
    QString query(const QString &statement);
    Owners expectedOwners(const QStringList &live) const;
    // Who polled each radio at or after `since` (a radio polled by two shows both, joined by '+').
    Owners ownersSince(qint64 since);
    bool sharesSettleOn(const QStringList &live, qint64 since);
    std::map<QString, Timeline> timelines(qint64 since);
    void verifyNoDoublePolling(qint64 sinceMs);

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<qmtest::PostgresServer> server;
    QTemporaryDir folder;
    QString library;
    QStringList hosts;
    QString database;
    int databases = 0;
    std::map<QString, std::unique_ptr<QProcess>> collectors;
    SessionCalls calls;
    qint64 started = 0;   // seconds since the epoch, as samples are stamped
    qint64 startedMs = 0; // steadyMs()
};

void SharedFleetTest::initTestCase()
{
    fleet = qmtest::startFleet("127.0.131.1", kRadios, [](std::vector<radiosim::RadioConfig> &radios) {
        for (radiosim::RadioConfig &radio : radios) {
            radio.password = kPassword.toStdString();
            radio.stations = {radiosim::StationSpec{{}, -60, -95, true}};
        }
    });
    QVERIFY(fleet);
    fleet->setSessionLog([this](std::size_t radio, const std::string &session) { calls.add(radio, session); });
    server = std::make_unique<qmtest::PostgresServer>();
    QVERIFY2(server->running(), qPrintable(server->error()));
    QString written;
    {
        Save save(QStringLiteral("/shared-library.ini"));
        for (int i = 0; i < kRadios; ++i) {
            hosts << QString::fromStdString(fleet->host(i));
            QVERIFY(save.saveRadio(qmtest::newRadio(hosts.back(), DeviceState::ACTIVE, kPassword)));
        }
        written = save.filePath();
    }
    library = folder.filePath(QStringLiteral("library.ini"));
    QVERIFY(QFile::copy(written, library));
}

void SharedFleetTest::init()
{
    database = QStringLiteral("fleet%1").arg(++databases);
    QVERIFY2(server->createDatabase(database), qPrintable(server->error()));
}

void SharedFleetTest::cleanup()
{
    for (auto &[id, process] : collectors) {
        if (QTest::currentTestFailed())
            qWarning().noquote() << id << "said:\n" << process->readAllStandardError().right(4000);
        if (process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished();
        }
    }
    collectors.clear();
}

QProcess *SharedFleetTest::startCollector(const QString &id)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMAST_LIVE_THRESHOLD_MS"), QString::number(kThresholdMs));
    process->setProcessEnvironment(environment);
    process->start(kCollector,
                   {QStringLiteral("--library"), library, QStringLiteral("--database"), server->socketUrl(database),
                    QStringLiteral("--id"), id, QStringLiteral("--interval"), QString::number(kIntervalSeconds)});
    if (!process->waitForStarted())
        return nullptr;
    return (collectors[id] = std::move(process)).get();
}

bool SharedFleetTest::startAndSettle(const QStringList &ids)
{
    started = QDateTime::currentSecsSinceEpoch();
    startedMs = steadyMs();
    for (const QString &id : ids)
        if (!startCollector(id))
            return false;
    return sharesSettleOn(ids, started);
}

QString SharedFleetTest::query(const QString &statement)
{
    QString output;
    // Before the first collector has made the tables, there is nothing to read.
    if (!server->psql(statement, &output, database) && !server->error().contains(QLatin1String("does not exist")))
        qWarning().noquote() << server->error();
    return output;
}

Owners SharedFleetTest::expectedOwners(const QStringList &live) const
{
    Owners owners;
    for (const QString &host : hosts)
        owners[host] = FleetShares::ownerOf(host, live);
    return owners;
}

Owners SharedFleetTest::ownersSince(qint64 since)
{
    Owners owners;
    const QString rows = query(QStringLiteral("SELECT r.host, string_agg(DISTINCT c.name, '+' ORDER BY c.name) "
                                              "FROM samples s JOIN radios r ON r.id = s.radio JOIN collectors c ON "
                                              "c.id = s.collector WHERE s.t >= %1 GROUP BY r.host")
                                   .arg(since));
    for (const QString &row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        owners[row.section(QLatin1Char('|'), 0, 0)] = row.section(QLatin1Char('|'), 1);
    return owners;
}

bool SharedFleetTest::sharesSettleOn(const QStringList &live, qint64 since)
{
    const Owners expected = expectedOwners(live);
    Owners seen;
    const bool settled = QTest::qWaitFor(
        [&] {
            // The last two seconds of samples, once they all come from after `since`.
            const qint64 from = std::max(since, QDateTime::currentSecsSinceEpoch() - 2);
            return (seen = ownersSince(from)) == expected;
        },
        kWaitMs);
    if (!settled) {
        QStringList wrong;
        for (const QString &host : hosts)
            if (seen[host] != expected.at(host))
                wrong << QStringLiteral("%1 by '%2' (owner %3)").arg(host, seen[host], expected.at(host));
        qWarning().noquote() << "not settled:" << wrong.join(QStringLiteral(", "));
    }
    return settled;
}

std::map<QString, Timeline> SharedFleetTest::timelines(qint64 since)
{
    std::map<QString, Timeline> byHost;
    const QString rows =
        query(QStringLiteral("SELECT r.host, s.t, c.name FROM samples s JOIN radios r ON r.id = s.radio "
                             "JOIN collectors c ON c.id = s.collector WHERE s.t >= %1 ORDER BY r.host, s.t")
                  .arg(since));
    for (const QString &row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('|'));
        if (fields.size() == 3)
            byHost[fields[0]].emplace_back(fields[1].toLongLong(), fields[2]);
    }
    return byHost;
}

void SharedFleetTest::verifyNoDoublePolling(qint64 sinceMs)
{
    // A clean hand-over overlaps by at most the interval its last call covers; a radio polled
    // twice for a cycle shows as one more interval.
    // The calls of one refresh leave a few milliseconds apart, and a busy machine delays a
    // cycle's start: a little slack on top, far less than the extra cycle this looks for.
    constexpr qint64 kIntervalMs = kIntervalSeconds * 1000;
    constexpr qint64 kJitterMs = 300;
    for (const auto &[radio, ms] : calls.doublePolledMs(sinceMs, kIntervalMs))
        QVERIFY2(ms <= 2 * kIntervalMs + kJitterMs,
                 qPrintable(QStringLiteral("%1 polled twice for %2 ms").arg(hosts[int(radio)]).arg(ms)));
}

void SharedFleetTest::threeCollectorsCoverEveryRadioOnce()
{
    const QStringList live = threeCollectors();
    QVERIFY(startAndSettle(live));
    // Each has a share, and the heartbeats say all three are live.
    std::map<QString, int> shares;
    for (const auto &[host, owner] : expectedOwners(live))
        ++shares[owner];
    QCOMPARE(shares.size(), std::size_t(3));
    QCOMPARE(query(QStringLiteral("SELECT string_agg(name, ',' ORDER BY name) FROM collectors WHERE heartbeat > "
                                  "clock_timestamp() - interval '%1 milliseconds'")
                       .arg(kThresholdMs)),
             QStringLiteral("east,north,south"));
    verifyNoDoublePolling(startedMs);
}

void SharedFleetTest::killedCollectorsRadiosMoveWithinTheThreshold()
{
    const QStringList live = threeCollectors();
    QVERIFY(startAndSettle(live));

    const qint64 killedMs = QDateTime::currentMSecsSinceEpoch();
    ::kill(static_cast<pid_t>(collectors.at(QStringLiteral("south"))->processId()), SIGKILL);
    const QStringList left{QStringLiteral("north"), QStringLiteral("east")};
    QVERIFY(sharesSettleOn(left, killedMs / 1000 + 1));

    // The first sample after the kill of each radio south had, and the longest gap of every radio.
    const Owners before = expectedOwners(live);
    double slowest = 0;
    std::vector<double> takeovers;
    // From the last cycle before the kill on.
    for (const auto &[host, timeline] : timelines(killedMs / 1000 - kIntervalSeconds)) {
        qint64 longestGap = 0;
        for (std::size_t i = 1; i < timeline.size(); ++i)
            longestGap = std::max(longestGap, timeline[i].first - timeline[i - 1].first);
        QVERIFY2(longestGap <= kLongestGapSeconds,
                 qPrintable(QStringLiteral("%1: %2 s without a sample").arg(host).arg(longestGap)));
        if (before.at(host) != QLatin1String("south"))
            continue;
        const auto taken = std::ranges::find_if(
            timeline, [&](const auto &s) { return s.first >= killedMs / 1000 && s.second != "south"; });
        QVERIFY(taken != timeline.end());
        // Stamped to the second: the middle of it.
        const double after = taken->first + 0.5 - killedMs / 1000.0;
        takeovers.push_back(after);
        slowest = std::max(slowest, after);
    }
    QVERIFY(!takeovers.empty());
    std::ranges::sort(takeovers);
    qInfo().noquote() << QStringLiteral("failover of %1 radios: median %2 s, worst %3 s (threshold %4 ms)")
                             .arg(takeovers.size())
                             .arg(takeovers[takeovers.size() / 2], 0, 'f', 1)
                             .arg(slowest, 0, 'f', 1)
                             .arg(kThresholdMs);
    QVERIFY2(slowest <= kTakeoverSeconds + kStampSeconds / 2.0, qPrintable(QString::number(slowest)));
    verifyNoDoublePolling(startedMs);
}

void SharedFleetTest::pausedCollectorStandsDownAndTakesItsShareBack()
{
    const QStringList live = threeCollectors();
    QVERIFY(startAndSettle(live));

    QProcess *south = collectors.at(QStringLiteral("south")).get();
    const qint64 pausedMs = QDateTime::currentMSecsSinceEpoch();
    ::kill(static_cast<pid_t>(south->processId()), SIGSTOP);
    // The others count it out and take its radios...
    QVERIFY(sharesSettleOn({QStringLiteral("north"), QStringLiteral("east")}, pausedMs / 1000 + 1));
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - pausedMs > kThresholdMs);
    // ...and, back, it stands down on its own before taking its share again.
    const qint64 resumed = QDateTime::currentSecsSinceEpoch();
    ::kill(static_cast<pid_t>(south->processId()), SIGCONT);
    QVERIFY(sharesSettleOn(live, resumed + 1));
    QVERIFY(south->readAllStandardError().contains("Polling stopped"));
    verifyNoDoublePolling(startedMs);
}

void SharedFleetTest::collectorCutOffFromTheDatabaseStandsDown()
{
    const QStringList live = threeCollectors();
    QVERIFY(startAndSettle(live));

    // south keeps running, but its heartbeat no longer gets through.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("holder"));
        db.setHostName(server->socketFolder());
        db.setPort(server->port());
        db.setDatabaseName(database);
        db.setUserName(QString::fromLatin1(qmtest::PostgresServer::kUser));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QVERIFY(db.transaction());
        QSqlQuery hold(db);
        QVERIFY(hold.exec(QStringLiteral("SELECT id FROM collectors WHERE name = 'south' FOR UPDATE")));
        const qint64 cut = QDateTime::currentSecsSinceEpoch();
        // The others take its radios, and it lets go of them by itself: no radio polled twice.
        QVERIFY(sharesSettleOn({QStringLiteral("north"), QStringLiteral("east")}, cut + 1));
        QVERIFY(QTest::qWaitFor(
            [&] { return collectors.at(QStringLiteral("south"))->readAllStandardError().contains("Polling stopped"); },
            kWaitMs));
        QVERIFY(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    const qint64 back = QDateTime::currentSecsSinceEpoch();
    QVERIFY(sharesSettleOn(live, back + 1));
    verifyNoDoublePolling(startedMs);
}

void SharedFleetTest::fourthCollectorTakesAboutAQuarter()
{
    const QStringList three = threeCollectors();
    QVERIFY(startAndSettle(three));
    const qint64 joined = QDateTime::currentSecsSinceEpoch();
    QVERIFY(startCollector(QStringLiteral("west")));
    const QStringList four = three + QStringList{QStringLiteral("west")};
    QVERIFY(sharesSettleOn(four, joined + 1));

    // Only the newcomer's radios moved, about a quarter of them.
    const Owners before = expectedOwners(three);
    const Owners after = expectedOwners(four);
    int moved = 0;
    for (const QString &host : hosts) {
        if (before.at(host) == after.at(host))
            continue;
        ++moved;
        QCOMPARE(after.at(host), QStringLiteral("west"));
    }
    qInfo().noquote() << moved << "of" << kRadios << "radios moved to the fourth collector";
    QVERIFY2(moved >= kRadios / 8 && moved <= kRadios * 3 / 8, qPrintable(QString::number(moved)));
    verifyNoDoublePolling(startedMs);
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, SharedFleetTest>(argc, argv);
}

#include "tst_sharedfleet.moc"
