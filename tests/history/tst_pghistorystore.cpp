// The shared history on a real PostgreSQL server the test starts itself: what goes in
// comes back, thinning summarises and drops whole days, retention follows the data's own
// time, a batch is whole or absent (even when its writer is killed), a server that goes
// away and comes back loses nothing within the buffer, and the connection address is
// read as libpq reads it.
#include <History.h>
#include <PostgresHistoryStore.h>
#include <PostgresTarget.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <PostgresServer.h>
#include <TemporaryProfile.h>

#include <iostream>

using namespace VelkorGUI;

namespace {

// A whole hour, so the 48-hour cutoff falls on a sample time below.
constexpr HistoryTime kNow = 1'800'000'000;
// Checks the PostgreSQL history store against a server started by qmtest::PostgresServer. init
// gives every test a new empty database (t1, t2, …) and restarts the server if an earlier test
// stopped it. Stores come from openStore, and query reads tables through psql to check what the
// store actually wrote. The same binary doubles as a child writer: main with --write-until-killed
// runs writeUntilKilled, so one test can kill a real writing process. The last two tests drive
// History, which opens stores through a factory, takes time from a supplied clock, buffers batches
// while the server is away and reports through signals.
constexpr int kCrashBatch = 200;
// Most tests write this one radio, and readAll(kHost) collects its points.
const QString kHost = QStringLiteral("10.1.2.3");

template <typename T> QString errorOf(const std::expected<T, QString> &result)
{
    return result ? QString() : result.error();
}

// A reachable sample; host and station count vary per test, other readings stay unset.
LinkSample sample(const QString &host, HistoryTime at, int snr, int stations)
{
    LinkSample s;
    s.host = host;
    s.at = at;
    s.reachable = true;
    s.weakestSnr = snr;
    s.stations = stations;
    return s;
}

// A free function rather than a member, because the child writer process has no test object to
// call.
PostgresTarget targetOf(const QString &socketFolder, int port, const QString &database)
{
    PostgresTarget target;
    target.host = socketFolder;
    target.port = port;
    target.database = database;
    target.user = QString::fromLatin1(qmtest::PostgresServer::kUser);
    target.options = QStringLiteral("connect_timeout=3");
    return target;
}

// Calls thin until it reports no more work, failing after 2000 chunks. A failed QVERIFY2 inside
// returns from this helper only; the calling test goes on with the failure already recorded.
void thinUntilDone(HistoryStore &store, HistoryTime now)
{
    for (int chunk = 0; chunk < 2000; ++chunk) {
        const auto result = store.thin(now);
        QVERIFY2(result, qPrintable(errorOf(result)));
        if (!result->more)
            return;
    }
    QFAIL("thinning never finished");
}

// Child mode: writes numbered batches until killed, reporting each one committed.
int writeUntilKilled(const QString &socketFolder, int port, const QString &database)
{
    // Exit code 2 means the open failed, 3 means an append failed, as distinct codes.
    auto store = PostgresHistoryStore::open(targetOf(socketFolder, port, database), QStringLiteral("crash"));
    if (!store)
        return 2;
    // Each batch has kCrashBatch samples for distinct hosts, all at time kNow + batch. The rows of
    // one batch therefore share one t, and count(DISTINCT t) counts batches.
    for (int batch = 1; batch < 1'000'000; ++batch) {
        HistoryBatch b;
        for (int i = 0; i < kCrashBatch; ++i)
            b.samples.push_back(sample(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), kNow + batch, 30, 1));
        if (!(*store)->append(b))
            return 3;
        // std::endl flushes, so a batch the parent sees reported has already been committed.
        std::cout << "committed " << batch << std::endl;
    }
    return 0;
}

} // namespace

class PostgresHistoryStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void databaseAddresses_data();
    void databaseAddresses();
    void roundTripNamesItsCollector();
    void eventsOfTwoRulesInOneSecondBothKept();
    void thinningSummarisesAndDropsWholeDays();
    void aClockSetAheadWipesNothing();
    void lateSamplesJoinTheirSummary();
    void newerSchemaRefusedOlderUpgraded();
    void killedWriterLeavesNoHalfBatch();
    void serverDownAndBackLosesNothingWithinTheBuffer();
    void fullBufferDropsTheOldestCounted();

private:
    std::unique_ptr<PostgresHistoryStore>
    openStore(const QString &recorder = QStringLiteral("test-collector"),
              PostgresHistoryStore::Role role = PostgresHistoryStore::Role::Collector);
    QString query(const QString &statement);

    std::unique_ptr<qmtest::PostgresServer> server;
    QString database;
    int databases = 0;
};

void PostgresHistoryStoreTest::initTestCase()
{
    server = std::make_unique<qmtest::PostgresServer>();
    QVERIFY2(server->running(), qPrintable(server->error()));
}

void PostgresHistoryStoreTest::init()
{
    // Every test on an empty database of its own.
    if (!server->running())
        QVERIFY(server->start());
    // A counter-based name, so one server holds every test's database side by side.
    database = QStringLiteral("t%1").arg(++databases);
    QVERIFY2(server->createDatabase(database), qPrintable(server->error()));
}

std::unique_ptr<PostgresHistoryStore> PostgresHistoryStoreTest::openStore(const QString &recorder,
                                                                          PostgresHistoryStore::Role role)
{
    auto store = PostgresHistoryStore::open(targetOf(server->socketFolder(), server->port(), database), recorder, role);
    if (!store) {
        qWarning().noquote() << store.error();
        return nullptr;
    }
    return std::move(*store);
}

QString PostgresHistoryStoreTest::query(const QString &statement)
{
    QString output;
    if (!server->psql(statement, &output, database))
        qWarning().noquote() << server->error();
    return output;
}

void PostgresHistoryStoreTest::databaseAddresses_data()
{
    // Each row gives an address and either the fields it should parse to or a part of the expected
    // error.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("error"); // a part of the message; empty: accepted

    // Query parameters go into options, and connect_timeout=3 is appended when the address gives
    // none.
    QTest::newRow("tcp") << "postgresql://fleet@db.example:5433/quillmast?sslmode=verify-full"
                         << "db.example" << 5433 << "quillmast"
                         << "fleet"
                         << "sslmode=verify-full;connect_timeout=3"
                         << "";
    QTest::newRow("socket folder encoded") << "postgresql://fleet@%2Frun%2Fpostgresql:5432/history"
                                           << "/run/postgresql" << 5432 << "history"
                                           << "fleet"
                                           << "connect_timeout=3"
                                           << "";
    // A socket folder given as the host parameter; an explicit connect_timeout is kept, and an
    // absent port reads as -1.
    QTest::newRow("socket folder as parameter")
        << "postgres:///history?host=/run/postgresql&user=fleet&connect_timeout=9"
        << "/run/postgresql" << -1 << "history"
        << "fleet"
        << "connect_timeout=9"
        << "";
    // A password in the userinfo is refused, and the message points to pgpass instead.
    QTest::newRow("password in the address") << "postgresql://fleet:secret@db/quillmast"
                                             << "" << -1 << ""
                                             << ""
                                             << ""
                                             << "pgpass";
    QTest::newRow("password parameter") << "postgresql://db/quillmast?password=secret"
                                        << "" << -1 << ""
                                        << ""
                                        << ""
                                        << "pgpass";
    // An encoded space and equals sign inside a value would add a second keyword, so the address
    // is refused as unusable.
    QTest::newRow("keyword smuggled in a value") << "postgresql://db/quillmast?sslmode=require%20host%3Devil"
                                                 << "" << -1 << ""
                                                 << ""
                                                 << ""
                                                 << "unusable";
    QTest::newRow("unknown parameter") << "postgresql://db/quillmast?options=-c%20x"
                                       << "" << -1 << ""
                                       << ""
                                       << ""
                                       << "not supported";
    QTest::newRow("no database") << "postgresql://db"
                                 << "" << -1 << ""
                                 << ""
                                 << ""
                                 << "no database";
    // Any other scheme is refused with a message naming the sqlite:PATH form.
    QTest::newRow("other scheme") << "mysql://db/x"
                                  << "" << -1 << ""
                                  << ""
                                  << ""
                                  << "sqlite:PATH";
}

void PostgresHistoryStoreTest::databaseAddresses()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    const auto parsed = parseHistoryDatabase(url);
    if (!error.isEmpty()) {
        QVERIFY(!parsed);
        QVERIFY2(parsed.error().contains(error), qPrintable(parsed.error()));
        // The error must never echo the password text it rejected.
        QVERIFY2(!parsed.error().contains(QLatin1String("secret")), "the message repeats the password");
        return;
    }
    QVERIFY2(parsed, qPrintable(errorOf(parsed)));
    QCOMPARE(parsed->kind, HistoryDatabase::Kind::Postgres);
    QTEST(parsed->postgres.host, "host");
    QTEST(parsed->postgres.port, "port");
    QTEST(parsed->postgres.database, "database");
    QTEST(parsed->postgres.user, "user");
    QTEST(parsed->postgres.options, "options");

    // A sqlite: prefix yields the path after it, unchanged.
    const auto sqlite = parseHistoryDatabase(QStringLiteral("sqlite:/var/lib/q/history.sqlite"));
    QVERIFY(sqlite && sqlite->kind == HistoryDatabase::Kind::Sqlite);
    QCOMPARE(sqlite->sqlitePath, QStringLiteral("/var/lib/q/history.sqlite"));
}

void PostgresHistoryStoreTest::roundTripNamesItsCollector()
{
    LinkSample first = sample(kHost, kNow, 31, 2);
    first.mcs = 7;
    first.power = 20;
    first.stationReadings = {StationReading{{0x02, 0, 0, 0, 0, 1}, -64, -95},
                             StationReading{{0x02, 0, 0, 0, 0, 2}, -70, -101}};
    // No reachable flag or SNR set, so it reads back as a point with zero reachable samples and an
    // empty SNR spread.
    LinkSample unanswered;
    unanswered.host = kHost;
    unanswered.at = kNow + 15;
    const HistoryEvent tuned{kHost, kNow + 1, HistoryEventKind::FrequencyChange,
                             QStringLiteral("5180 MHz, channel 36")};
    {
        auto store = openStore();
        QVERIFY(store);
        QVERIFY(store->append(HistoryBatch{{first, unanswered, sample(QStringLiteral("other"), kNow, 5, 1)}, {tuned}}));
    }
    // A desktop store writing to the same database after the collector's store was closed.
    auto store = openStore(QStringLiteral("laptop"), PostgresHistoryStore::Role::Desktop);
    QVERIFY(store);
    // The same frequency seen after a restart is no change; a sample taken again replaces.
    QVERIFY(
        store->append(HistoryBatch{{sample(QStringLiteral("other"), kNow, 6, 1)},
                                   {HistoryEvent{kHost, kNow + 30, HistoryEventKind::FrequencyChange, tuned.text}}}));

    // A ±60 s window around kNow, which holds both kHost samples and the event.
    const auto series = store->read(kHost, kNow - 60, kNow + 60);
    QVERIFY2(series, qPrintable(errorOf(series)));
    QCOMPARE(series->resolution, HistoryResolution::Full);
    // The kHost samples at kNow and kNow + 15. The repeated frequency event at kNow + 30 was not
    // stored, so events hold only tuned.
    QCOMPARE(series->points.size(), std::size_t(2));
    const HistoryPoint &p = series->points[0];
    QCOMPARE(p.at, kNow);
    QCOMPARE(p.reachableSamples, 1);
    QCOMPARE(p.snr, (ValueSpread{1, 31, 31, 31}));
    QCOMPARE(p.stations, (ValueSpread{1, 2, 2, 2}));
    QCOMPARE(p.mcs, std::optional<int>(7));
    QCOMPARE(p.power, std::optional<int>(20));
    QCOMPARE(p.stationReadings, first.stationReadings);
    QCOMPARE(series->points[1].reachableSamples, 0);
    QCOMPARE(series->points[1].snr.count, 0);
    QCOMPARE(series->events, std::vector<HistoryEvent>{tuned});
    // The second sample for "other" at kNow replaced the first, so its SNR is 6, not 5.
    QCOMPARE(store->read(QStringLiteral("other"), kNow - 60, kNow + 60)->points.at(0).snr.max, 6.0);
    QCOMPARE(store->read(QStringLiteral("never seen"), kNow - 60, kNow + 60)->points.size(), std::size_t(0));

    // Each sample names who took it; only collectors cover a radio.
    QCOMPARE(query(QStringLiteral("SELECT string_agg(r.host || '=' || c.name, ',' ORDER BY r.host) FROM samples s "
                                  "JOIN radios r ON r.id = s.radio JOIN collectors c ON c.id = s.collector "
                                  "WHERE s.t = %1")
                       .arg(kNow)),
             QStringLiteral("10.1.2.3=test-collector,other=laptop"));
    // Since kNow - 30, only kHost counts: "other"'s only sample now names the desktop, and
    // desktops cover no radio.
    const auto covered = store->radiosCoveredSince(kNow - 30);
    QVERIFY2(covered, qPrintable(errorOf(covered)));
    QCOMPARE(*covered, QSet<QString>{kHost});
    // A day's partition holds them.
    QCOMPARE(*store->samplePartitions(), std::vector<qint64>{kNow / 86400});
}

void PostgresHistoryStoreTest::eventsOfTwoRulesInOneSecondBothKept()
{
    auto store = openStore();
    QVERIFY(store);
    // Same host, kind and second; only the last field tells the two recoveries apart, and all
    // three must be kept.
    const std::vector<HistoryEvent> events{
        {kHost, kNow, HistoryEventKind::Recovery, QStringLiteral("weak signal (radio made passive)"),
         QStringLiteral("weak signal")},
        {kHost, kNow, HistoryEventKind::Recovery, QStringLiteral("few stations (radio made passive)"),
         QStringLiteral("few stations")},
        {kHost, kNow, HistoryEventKind::Problem, QStringLiteral("unreachable: timed out"),
         QStringLiteral("unreachable")},
    };
    QVERIFY(store->append(HistoryBatch{{}, events}));
    // A batch written again after a lost answer adds nothing.
    QVERIFY(store->append(HistoryBatch{{}, events}));
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    QCOMPARE(all->events.size(), std::size_t(3));
    // A later range still knows the alert that opened before it and has not closed.
    const auto later = store->read(kHost, kNow + 60, kNow + 3600);
    QVERIFY(later);
    // Of the three, only the Problem counts as open when the later range starts.
    QCOMPARE(later->openAtStart, std::vector<HistoryEvent>{events[2]});
}

void PostgresHistoryStoreTest::thinningSummarisesAndDropsWholeDays()
{
    auto store = openStore();
    QVERIFY(store);
    // kNow is a whole hour, so the cutoff is a multiple of 300 and falls on a bucket edge.
    const HistoryTime cutoff = kNow - kFullResolutionSeconds;
    HistoryBatch batch;
    // One 5-minute bucket of 20 samples, SNR 10..29 and 1..2 stations, three hours before the cutoff.
    const HistoryTime bucket = cutoff - 3 * 3600;
    for (int i = 0; i < 20; ++i)
        batch.samples.push_back(sample(kHost, bucket + i * 15, 10 + i, 1 + i % 2));
    LinkSample unanswered;
    unanswered.host = kHost;
    // At bucket + 300 this starts the next 5-minute bucket on its own.
    unanswered.at = bucket + 300;
    batch.samples.push_back(unanswered);
    batch.samples.push_back(sample(kHost, cutoff - 1, 40, 3)); // last second before the boundary
    batch.samples.push_back(sample(kHost, cutoff, 41, 3));     // first second kept
    // The newest sample anchors the retention.
    batch.samples.push_back(sample(kHost, kNow, 42, 3));
    // Five days back: a day of its own, all of it older than the cutoff.
    batch.samples.push_back(sample(kHost, kNow - 5 * 86400, 20, 1));
    QVERIFY(store->append(batch));
    // At least three days: five days back, the day holding the bucket and the cutoff, and the day
    // holding kNow.
    const std::size_t daysBefore = store->samplePartitions()->size();
    QVERIFY(daysBefore >= 3);

    thinUntilDone(*store, kNow);

    const auto all = store->readAll(kHost);
    QVERIFY(all);
    // Six points: the summary of the five-day-old sample, the 20-sample bucket, the unanswered
    // bucket, cutoff - 1 summarised into the bucket at cutoff - 300, the full sample at cutoff,
    // and the one at kNow.
    QCOMPARE(all->points.size(), std::size_t(6));
    QVERIFY(all->points[0].summary);
    QCOMPARE(all->points[0].at, kNow - 5 * 86400);
    const HistoryPoint &summary = all->points[1];
    QVERIFY(summary.summary);
    QCOMPARE(summary.at, bucket);
    QCOMPARE(summary.samples, 20);
    QCOMPARE(summary.reachableSamples, 20);
    QCOMPARE(summary.snr, (ValueSpread{20, 10, 19.5, 29}));
    QCOMPARE(summary.stations, (ValueSpread{20, 1, 1.5, 2}));
    QCOMPARE(all->points[2].at, bucket + 300);
    QCOMPARE(all->points[2].reachableSamples, 0);
    QCOMPARE(all->points[3].at, cutoff - 300);
    QVERIFY(all->points[3].summary);
    QCOMPARE(all->points[4].at, cutoff);
    QVERIFY(!all->points[4].summary);
    QCOMPARE(all->points[5].at, kNow);

    // Days wholly summarised are gone as tables; the day the cutoff falls in stays.
    const auto days = store->samplePartitions();
    QVERIFY(days);
    QVERIFY(!days->empty());
    // The oldest partition left still ends after the cutoff, so the day the cutoff falls in was
    // kept.
    QVERIFY(days->front() * 86400 + 86400 > cutoff);
    QVERIFY(days->size() < daysBefore);

    // A week's read: summaries and the recent samples in 5-minute buckets, one resolution.
    const auto week = store->read(kHost, kNow - 7 * 86400, kNow);
    QVERIFY(week);
    QCOMPARE(week->resolution, HistoryResolution::Summary);
    // Everything is bucketed at one resolution. points[4] is the cutoff sample alone in its
    // bucket, so its SNR is {1, 41, 41, 41}.
    QCOMPARE(week->points.size(), std::size_t(6));
    QVERIFY(std::ranges::all_of(week->points, &HistoryPoint::summary));
    QCOMPARE(week->points[4].at, cutoff);
    QCOMPARE(week->points[4].snr, (ValueSpread{1, 41, 41, 41}));
    // A day's read across the cutoff: summaries before the first sample, then the samples.
    const auto day = store->read(kHost, cutoff - 3600, cutoff + 3600);
    QVERIFY(day);
    // Within an hour of the cutoff: the summary at cutoff - 300, then the full sample at cutoff.
    QCOMPARE(day->points.size(), std::size_t(2));
    QVERIFY(day->points[0].summary);
    QVERIFY(!day->points[1].summary);

    // A second pass changes nothing.
    thinUntilDone(*store, kNow);
    // The second pass found nothing left to thin, so the point count is unchanged.
    QCOMPARE(store->readAll(kHost)->points.size(), std::size_t(6));

    // 90 days on (with samples that far on): the summaries and events of old go, hour by hour.
    const HistoryTime later = kNow + kSummaryRetentionSeconds - 2 * 86400;
    QVERIFY(store->append(
        HistoryBatch{{sample(kHost, later, 30, 1)},
                     {HistoryEvent{kHost, kNow - 5 * 86400, HistoryEventKind::Problem, QStringLiteral("old")}}}));
    thinUntilDone(*store, later);
    const auto aged = store->readAll(kHost);
    QVERIFY(aged);
    QVERIFY(aged->events.empty());
    // Everything before the old cutoff went; what was full resolution then is a summary now.
    QCOMPARE(aged->points.front().at, cutoff);
    QVERIFY(aged->points.front().summary);
}

void PostgresHistoryStoreTest::aClockSetAheadWipesNothing()
{
    auto store = openStore();
    QVERIFY(store);
    HistoryBatch batch;
    // Hourly samples over 30 days: 30 × 24 + 1 = 721 of them.
    for (HistoryTime at = kNow - 30 * 86400; at <= kNow; at += 3600)
        batch.samples.push_back(sample(kHost, at, 30, 1));
    batch.events.push_back(HistoryEvent{kHost, kNow - 20 * 86400, HistoryEventKind::Problem, QStringLiteral("x")});
    QVERIFY(store->append(batch));
    // A clock 100 days ahead: retention runs on the newest sample's time instead.
    thinUntilDone(*store, kNow + 100 * 86400);
    auto day = store->read(kHost, kNow - 86400, kNow);
    QVERIFY(day);
    QCOMPARE(day->resolution, HistoryResolution::Full);
    QVERIFY(!day->points.empty());
    QVERIFY(!day->points.back().summary);
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    QCOMPARE(all->events.size(), std::size_t(1));
    int samples = 0;
    for (const HistoryPoint &p : all->points)
        samples += p.samples;
    // No sample was lost: the points' sample counts add up to all 721 written.
    QCOMPARE(samples, static_cast<int>(batch.samples.size()));
    // A clock behind the data holds retention back to what it says.
    thinUntilDone(*store, kNow - 10 * 86400);
    QVERIFY(!store->read(kHost, kNow - 3600, kNow)->points.back().summary);
}

void PostgresHistoryStoreTest::lateSamplesJoinTheirSummary()
{
    auto store = openStore();
    QVERIFY(store);
    // Fifty hours back, past the 48-hour cutoff, so thinning summarises it.
    const HistoryTime old = kNow - 50 * 3600;
    QVERIFY(store->append(HistoryBatch{{sample(kHost, old, 10, 1), sample(kHost, kNow, 20, 1)}, {}}));
    thinUntilDone(*store, kNow);
    // A collector that was cut off sends what it buffered, now older than the thinning.
    QVERIFY(store->append(HistoryBatch{{sample(kHost, old + 15, 14, 3)}, {}}));
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    QCOMPARE(all->points.size(), std::size_t(2));
    QVERIFY(all->points[0].summary);
    QCOMPARE(all->points[0].samples, 2);
    QCOMPARE(all->points[0].snr, (ValueSpread{2, 10, 12, 14}));
    QCOMPARE(all->points[0].stations, (ValueSpread{2, 1, 2, 3}));
}

void PostgresHistoryStoreTest::newerSchemaRefusedOlderUpgraded()
{
    {
        auto store = openStore();
        QVERIFY(store);
        QVERIFY(store->append(HistoryBatch{{sample(kHost, kNow, 20, 1)}, {}}));
    }
    // Opening again keeps everything and adds no second version row.
    QVERIFY(openStore());
    // Every version row is distinct and the highest is kSchemaVersion, so reopening added no
    // duplicate.
    QCOMPARE(query(QStringLiteral("SELECT (count(*) = count(DISTINCT version)) || ':' || max(version) "
                                  "FROM quillmast_schema")),
             QStringLiteral("true:%1").arg(PostgresHistoryStore::kSchemaVersion));
    QCOMPARE(query(QStringLiteral("SELECT count(*) FROM samples")), QStringLiteral("1"));
    // RETURNING makes psql print the new row, so non-empty output confirms the newer version was
    // inserted.
    QVERIFY(!query(QStringLiteral("INSERT INTO quillmast_schema VALUES(%1) RETURNING version")
                       .arg(PostgresHistoryStore::kSchemaVersion + 1))
                 .isEmpty());
    const auto refused =
        PostgresHistoryStore::open(targetOf(server->socketFolder(), server->port(), database), QStringLiteral("x"));
    QVERIFY(!refused);
    QVERIFY2(refused.error().contains(QLatin1String("newer version")), qPrintable(refused.error()));
    // The refused open altered nothing.
    QCOMPARE(query(QStringLiteral("SELECT count(*) FROM samples")), QStringLiteral("1"));
}

void PostgresHistoryStoreTest::killedWriterLeavesNoHalfBatch()
{
    // Opening here creates the schema, so the child's timing covers appends alone.
    QVERIFY(openStore()); // the schema, so the child only writes
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Re-runs this same binary in child mode with the server's socket folder, port and this test's
    // database.
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--write-until-killed"), server->socketFolder(), QString::number(server->port()), database});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // Reads the output until 20 batches have been reported, allowing up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).count('\n') >= 20, 60000);
    child.kill(); // SIGKILL, mid-stream
    QVERIFY(child.waitForFinished());
    output += child.readAllStandardOutput();
    // The batch number from the last "committed N" line.
    const int lastReported = output.trimmed().split('\n').last().split(' ').last().toInt();
    QVERIFY(lastReported >= 20);
    const QStringList counts =
        query(QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT t) FROM samples")).split(QLatin1Char(' '));
    QCOMPARE(counts.size(), 2);
    const int rows = counts[0].toInt();
    const int batches = counts[1].toInt();
    // Each batch is all 200 rows or none.
    QCOMPARE(rows, batches * kCrashBatch);
    // The batch in flight at the kill may have committed before its line was printed, so one more
    // than reported is allowed.
    QVERIFY2(batches == lastReported || batches == lastReported + 1,
             qPrintable(QStringLiteral("%1 batches, %2 reported").arg(batches).arg(lastReported)));
}

void PostgresHistoryStoreTest::serverDownAndBackLosesNothingWithinTheBuffer()
{
    const PostgresTarget target = targetOf(server->socketFolder(), server->port(), database);
    HistoryTime clock = kNow;
    // The factory opens a fresh store whenever History needs one; the clock lambda returns the
    // local clock variable.
    History history(
        [target]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
            auto store = PostgresHistoryStore::open(target, QStringLiteral("test-collector"));
            if (!store)
                return std::unexpected(store.error());
            return std::unique_ptr<HistoryStore>(std::move(*store));
        },
        [&clock] { return clock; });
    QSignalSpy started(&history, &History::started);
    QSignalSpy appended(&history, &History::appended);
    QSignalSpy buffering(&history, &History::bufferingStarted);
    QSignalSpy drained(&history, &History::bufferDrained);
    QVERIFY(started.wait(30000));
    // The started signal carries an error string, and empty means the store opened.
    QCOMPARE(started.first().first().toString(), QString());

    constexpr int kRadios = 50;
    // Cycle n writes 50 radios at kNow + n × 15, so each cycle has its own t.
    auto cycle = [&](int n) {
        HistoryBatch batch;
        for (int r = 0; r < kRadios; ++r)
            batch.samples.push_back(sample(QStringLiteral("10.2.0.%1").arg(r), kNow + n * 15, 20 + n % 10, 1));
        history.append(batch);
    };
    cycle(0);
    QTRY_COMPARE_WITH_TIMEOUT(appended.size(), 1, 30000);
    // With the server stopped, cycles 1 to 10 cannot be written and must be buffered, which emits
    // bufferingStarted once.
    QVERIFY(server->stop());
    for (int n = 1; n <= 10; ++n)
        cycle(n);
    QTRY_COMPARE_WITH_TIMEOUT(buffering.size(), 1, 30000);
    QVERIFY(server->start());
    QVERIFY(drained.wait(60000));
    // bufferDrained reports 10 × 50 = 500 samples written from the buffer and 0 dropped.
    QCOMPARE(drained.first().at(0).toLongLong(), 10LL * kRadios);
    QCOMPARE(drained.first().at(1).toLongLong(), 0LL);
    // Cycle 0 plus the ten buffered cycles: 550 rows over 11 distinct times.
    QCOMPARE(query(QStringLiteral("SELECT count(*) || ' ' || count(DISTINCT t) FROM samples")),
             QStringLiteral("%1 11").arg(11 * kRadios));
}

void PostgresHistoryStoreTest::fullBufferDropsTheOldestCounted()
{
    const PostgresTarget target = targetOf(server->socketFolder(), server->port(), database);
    // Creates the schema while the server is still up.
    QVERIFY(openStore());
    QVERIFY(server->stop());
    // Room for 3 cycles of 10 radios; the store is away from the start.
    History history(
        [target]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
            auto store = PostgresHistoryStore::open(target, QStringLiteral("test-collector"));
            if (!store)
                return std::unexpected(store.error());
            return std::unique_ptr<HistoryStore>(std::move(*store));
        },
        [] { return kNow; }, nullptr, 30);
    QSignalSpy drained(&history, &History::bufferDrained);
    // Five cycles of 10 samples into a buffer of 30: the oldest 20 are dropped.
    for (int n = 0; n < 5; ++n) {
        HistoryBatch batch;
        for (int r = 0; r < 10; ++r)
            batch.samples.push_back(sample(QStringLiteral("10.3.0.%1").arg(r), kNow + n * 15, 20, 1));
        history.append(batch);
    }
    QVERIFY(server->start());
    QVERIFY(drained.wait(60000));
    QCOMPARE(drained.first().at(0).toLongLong(), 30LL);
    QCOMPARE(drained.first().at(1).toLongLong(), 20LL);
    // The newest three cycles, in order.
    QCOMPARE(
        query(QStringLiteral("SELECT min(t) - %1 || ' ' || max(t) - %1 || ' ' || count(*) FROM samples").arg(kNow)),
        QStringLiteral("30 60 30"));
}

int main(int argc, char **argv)
{
    // Child mode is chosen before the test harness parses its own arguments.
    if (argc == 5 && QByteArray(argv[1]) == "--write-until-killed") {
        QCoreApplication app(argc, argv);
        return writeUntilKilled(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                                QString::fromLocal8Bit(argv[4]));
    }
    return qmtest::runInTemporaryProfile<QCoreApplication, PostgresHistoryStoreTest>(argc, argv);
}

#include "tst_pghistorystore.moc"
