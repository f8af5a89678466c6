// What collectors sharing one PostgreSQL history agree on through it: who is live (their
// heartbeats, by the server's clock), that one of them thins at a time, and that a batch
// written while another recorder thins the same range stays in sight.
#include <PostgresHistoryStore.h>
#include <PostgresTarget.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <PostgresServer.h>
#include <TemporaryProfile.h>

#include <thread>

using namespace VelkorGUI;

namespace {

// Runs several recorders against one PostgreSQL server and checks what they learn about each other
// through the shared tables. initTestCase starts the server once, and init gives every test a new
// database (c1, c2, …) so no rows carry over. openStore opens stores through target(). query runs
// psql statements to inspect or tamper with tables. rawConnection opens a separate QPSQL session
// that holds locks or an open transaction the way a second recorder would, and cleanup drops that
// session after each test.
constexpr HistoryTime kNow = 1'800'000'000;
// The oldest full-resolution hour after thinning at kNow (48 h back).
constexpr HistoryTime kCutoff = kNow - 48 * 3600;
// Every sample in this file is for this one radio, so readAll(kHost) sees all points the tests
// write.
const QString kHost = QStringLiteral("10.9.0.1");
// Connection name used by rawConnection; cleanup removes it by this name so the next test can
// register it again without a duplicate-name clash.
const QString kRaw = QStringLiteral("raw");

// Empty on success, so QVERIFY2 messages carry text only when the call failed.
template <typename T> QString errorOf(const std::expected<T, QString> &result)
{
    return result ? QString() : result.error();
}

// A reachable sample with one station and the given SNR; only time and SNR vary between tests.
LinkSample sample(HistoryTime at, int snr)
{
    LinkSample s;
    s.host = kHost;
    s.at = at;
    s.reachable = true;
    s.weakestSnr = snr;
    s.stations = 1;
    return s;
}

// Joins "name=live" or "name=stale" in the order the store returns them, adding ",never" when no
// heartbeat was ever recorded. For example, a registered collector that has not beaten becomes
// "north=stale,never".
QString stateOf(const std::vector<PostgresHistoryStore::CollectorState> &states)
{
    QStringList parts;
    for (const auto &state : states)
        parts << state.name + (state.live ? QStringLiteral("=live") : QStringLiteral("=stale")) +
                     (state.lastHeartbeat.isValid() ? QString() : QStringLiteral(",never"));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class PostgresCoordinationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void heartbeatsTellLiveFromStale();
    void aVersionOneDatabaseGainsHeartbeats();
    void oneRecorderThinsAtATime();
    void aBatchDuringThinningStaysInSight();

private:
    PostgresTarget target() const;
    std::unique_ptr<PostgresHistoryStore>
    openStore(const QString &recorder, PostgresHistoryStore::Role role = PostgresHistoryStore::Role::Collector);
    QString query(const QString &statement);
    // A plain connection of the test's own, to hold locks as another recorder would.
    QSqlDatabase rawConnection();

    // Started once for the whole test case and shared by every test's database.
    std::unique_ptr<qmtest::PostgresServer> server;
    // Name of the current test's database, set by init and read by target(), query and
    // rawConnection.
    QString database;
    int databases = 0;
};

void PostgresCoordinationTest::initTestCase()
{
    // Keeps the environment from overriding the threshold that collectorStates uses without an
    // argument; the heartbeat test expects a beat 31 seconds old to be stale under it.
    qunsetenv("QUILLMAST_LIVE_THRESHOLD_MS");
    server = std::make_unique<qmtest::PostgresServer>();
    QVERIFY2(server->running(), qPrintable(server->error()));
}

void PostgresCoordinationTest::init()
{
    // A counter-based name such as c1 or c2, so every test starts on an empty schema.
    database = QStringLiteral("c%1").arg(++databases);
    QVERIFY2(server->createDatabase(database), qPrintable(server->error()));
}

void PostgresCoordinationTest::cleanup()
{
    // Only tests that called rawConnection registered kRaw. database(kRaw, false) fetches the
    // connection without opening it, and it is closed before removeDatabase so the name is free
    // for the next test.
    if (QSqlDatabase::contains(kRaw)) {
        QSqlDatabase::database(kRaw, false).close();
        QSqlDatabase::removeDatabase(kRaw);
    }
}

PostgresTarget PostgresCoordinationTest::target() const
{
    PostgresTarget target;
    // The server's socket folder is passed as the host, so the store connects over the local
    // socket rather than TCP.
    target.host = server->socketFolder();
    target.port = server->port();
    target.database = database;
    target.user = QString::fromLatin1(qmtest::PostgresServer::kUser);
    // Makes a connection attempt give up after three seconds instead of hanging the test.
    target.options = QStringLiteral("connect_timeout=3");
    return target;
}

std::unique_ptr<PostgresHistoryStore> PostgresCoordinationTest::openStore(const QString &recorder,
                                                                          PostgresHistoryStore::Role role)
{
    // Failure is logged and turned into nullptr, so the caller's QVERIFY(store) fails with the
    // reason already in the log.
    auto store = PostgresHistoryStore::open(target(), recorder, role);
    if (!store) {
        qWarning().noquote() << store.error();
        return nullptr;
    }
    return std::move(*store);
}

QString PostgresCoordinationTest::query(const QString &statement)
{
    QString output;
    // On failure this returns an empty string after the warning, so a following QCOMPARE fails
    // instead of the test crashing.
    if (!server->psql(statement, &output, database))
        qWarning().noquote() << server->error();
    return output;
}

QSqlDatabase PostgresCoordinationTest::rawConnection()
{
    // Registered under kRaw, which cleanup removes, so at most one such connection exists per
    // test.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kRaw);
    db.setHostName(server->socketFolder());
    db.setPort(server->port());
    db.setDatabaseName(database);
    db.setUserName(QString::fromLatin1(qmtest::PostgresServer::kUser));
    // A failed open only warns; the next exec on this connection then fails and its QVERIFY2 shows
    // the error.
    if (!db.open())
        qWarning().noquote() << db.lastError().text();
    return db;
}

void PostgresCoordinationTest::heartbeatsTellLiveFromStale()
{
    auto north = openStore(QStringLiteral("north"));
    auto south = openStore(QStringLiteral("south"));
    // A desktop-role store can read collector states but does not appear in them.
    auto laptop = openStore(QStringLiteral("laptop"), PostgresHistoryStore::Role::Desktop);
    QVERIFY(north && south && laptop);
    // Registered but never beating: listed, not live. A desktop is never listed.
    QCOMPARE(stateOf(*laptop->collectorStates()), QStringLiteral("north=stale,never south=stale,never"));
    // Once both collectors beat, the desktop's view turns both live with no reopen.
    QVERIFY(north->beat());
    QVERIFY(south->beat());
    const auto states = laptop->collectorStates();
    QVERIFY2(states, qPrintable(errorOf(states)));
    QCOMPARE(stateOf(*states), QStringLiteral("north=live south=live"));
    // The heartbeat is stamped by the server, so its age is measured against the local clock. The
    // check allows up to 2 s of skew the other way and under 10 s of delay.
    const qint64 age = states->front().lastHeartbeat.msecsTo(QDateTime::currentDateTimeUtc());
    QVERIFY2(age >= -2000 && age < 10000, qPrintable(QString::number(age)));

    // Older than the threshold by the server's clock: stale; a beat makes it live again.
    query(QStringLiteral("UPDATE collectors SET heartbeat = clock_timestamp() - interval '31 seconds' "
                         "WHERE name = 'south'"));
    // A beat 31 s old is stale under the default threshold.
    QCOMPARE(stateOf(*north->collectorStates()), QStringLiteral("north=live south=stale"));
    // The same beat counts as live when the caller passes a 40 s threshold.
    QCOMPARE(stateOf(*north->collectorStates(std::chrono::seconds(40))), QStringLiteral("north=live south=live"));
    QVERIFY(south->beat());
    QCOMPARE(stateOf(*north->collectorStates()), QStringLiteral("north=live south=live"));
    // One that stops says so at once.
    QVERIFY(north->resign());
    // After resign, north shows ",never": resign clears the heartbeat rather than leaving it to
    // age past the threshold.
    QCOMPARE(stateOf(*south->collectorStates()), QStringLiteral("north=stale,never south=live"));
}

void PostgresCoordinationTest::aVersionOneDatabaseGainsHeartbeats()
{
    {
        // Scoped so this store is closed before the schema is altered under it.
        auto store = openStore(QStringLiteral("north"));
        QVERIFY(store);
        QVERIFY(store->append(HistoryBatch{{sample(kNow, 20)}, {}}));
    }
    // As the first release left it.
    query(QStringLiteral("ALTER TABLE collectors DROP COLUMN heartbeat"));
    // With the heartbeat column and every version row above 1 gone, the next open sees a
    // version-one database and must upgrade it.
    query(QStringLiteral("DELETE FROM quillmast_schema WHERE version > 1"));
    auto store = openStore(QStringLiteral("north"));
    QVERIFY(store);
    QVERIFY(store->beat());
    QCOMPARE(stateOf(*store->collectorStates()), QStringLiteral("north=live"));
    // The row written before the downgrade survives the upgrade.
    QCOMPARE(query(QStringLiteral("SELECT count(*) FROM samples")), QStringLiteral("1"));
    QCOMPARE(query(QStringLiteral("SELECT max(version) FROM quillmast_schema")),
             QString::number(PostgresHistoryStore::kSchemaVersion));
}

void PostgresCoordinationTest::oneRecorderThinsAtATime()
{
    auto store = openStore(QStringLiteral("north"));
    QVERIFY(store);
    // One sample an hour older than the cutoff, due to be summarised, and one at kNow that must
    // stay at full resolution.
    QVERIFY(store->append(HistoryBatch{{sample(kCutoff - 3600, 10), sample(kNow, 20)}, {}}));
    QSqlDatabase other = rawConnection();
    QSqlQuery hold(other);
    // Another recorder in the middle of its pass.
    QVERIFY2(hold.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(0x51'4d'54'48)),
             qPrintable(hold.lastError().text()));
    // With that lock held by the other session, thin still succeeds but summarises nothing and
    // leaves the thinned_before watermark NULL.
    auto skipped = store->thin(kNow);
    QVERIFY2(skipped, qPrintable(errorOf(skipped)));
    QCOMPARE(skipped->samplesSummarised, 0);
    QCOMPARE(query(QStringLiteral("SELECT value IS NULL FROM store_state WHERE name = 'thinned_before'")),
             QStringLiteral("t"));
    // Releases every session-level advisory lock the raw connection holds, so the store's next
    // pass can proceed.
    QVERIFY(hold.exec(QStringLiteral("SELECT pg_advisory_unlock_all()")));
    int summarised = 0;
    // thin works in chunks and sets more while work remains. Across all chunks, the single sample
    // older than the cutoff must be summarised exactly once.
    for (bool more = true; more;) {
        const auto thinned = store->thin(kNow);
        QVERIFY2(thinned, qPrintable(errorOf(thinned)));
        summarised += thinned->samplesSummarised;
        more = thinned->more;
    }
    QCOMPARE(summarised, 1);
}

void PostgresCoordinationTest::aBatchDuringThinningStaysInSight()
{
    auto store = openStore(QStringLiteral("north"));
    QVERIFY(store);
    // Two hours below the cutoff, standing in for where an earlier pass stopped.
    const HistoryTime watermark = kCutoff - 7200;
    QVERIFY(store->append(HistoryBatch{{sample(kNow, 20)}, {}}));
    // Set directly so the other session's pass below can lock and move it.
    query(QStringLiteral("UPDATE store_state SET value = %1 WHERE name = 'thinned_before'").arg(watermark));

    // Another recorder's pass has summarised [watermark, cutoff) and not yet committed.
    QSqlDatabase other = rawConnection();
    // In an open transaction, FOR UPDATE locks the watermark row and the update moves it to
    // kCutoff, uncommitted, as a pass in progress would.
    QVERIFY(other.transaction());
    QSqlQuery pass(other);
    QVERIFY(pass.exec(QStringLiteral("SELECT value FROM store_state WHERE name = 'thinned_before' FOR UPDATE")));
    QVERIFY(pass.exec(QStringLiteral("UPDATE store_state SET value = %1 WHERE name = 'thinned_before'").arg(kCutoff)));

    // A collector that was cut off sends a sample from inside that range meanwhile.
    std::expected<void, QString> written = std::unexpected(QStringLiteral("not run"));
    const PostgresTarget at = target();
    // The append must block on that row lock while the main thread polls and commits, so it runs
    // on its own thread with its own store. The thread captures target by value and written by
    // reference; written is read only after join.
    std::thread late([&written, at] {
        auto south = PostgresHistoryStore::open(at, QStringLiteral("south"));
        written =
            south ? (*south)->append(HistoryBatch{{sample(watermark + 600, 14)}, {}}) : std::unexpected(south.error());
    });
    // It waits for the pass rather than slipping in under it (else the check below fails).
    (void)QTest::qWaitFor(
        [&] {
            // Exactly one session in this database waiting on a lock means the late append is
            // blocked behind the pass. qWaitFor's result is discarded, so a timeout simply lets
            // the test go on.
            return query(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                                        "wait_event_type = 'Lock'")
                             .arg(database)) == QStringLiteral("1");
        },
        10000);
    // Commit frees the row; the blocked append then sees the watermark at kCutoff, and its sample
    // at watermark + 600 lies below it.
    QVERIFY(other.commit());
    late.join();
    QVERIFY2(written, qPrintable(errorOf(written)));

    const auto all = store->readAll(kHost);
    QVERIFY2(all, qPrintable(errorOf(all)));
    // Two points: the late sample folded into a summary, and the kNow sample. ValueSpread is
    // count, min, mean, max, so one sample of SNR 14 reads {1, 14, 14, 14}.
    QCOMPARE(all->points.size(), std::size_t(2));
    QVERIFY(all->points.front().summary);
    QCOMPARE(all->points.front().snr, (ValueSpread{1, 14, 14, 14}));
}

// Runs the tests inside a temporary profile through the shared test helper.
int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QCoreApplication, PostgresCoordinationTest>(argc, argv);
}

#include "tst_pgcoordination.moc"
