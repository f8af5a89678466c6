// The history store on disk: what goes in comes back after a restart, the retention
// thins and drops on time, a removed radio leaves nothing, the export reads back, and a
// writer killed mid-batch leaves a sound database.
#include <HistoryCsv.h>
#include <HistoryWriter.h>
#include <SqliteHistoryStore.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <TemporaryProfile.h>

#include <iostream>

using namespace VelkorGUI;

namespace {

// A whole hour, so the 48-hour cutoff falls on a sample time below.
constexpr HistoryTime kNow = 1'800'000'000;
// Samples per batch in the child writer. Every sample in a batch shares one timestamp, so the
// number of distinct times on disk is the number of committed batches.
constexpr int kCrashBatch = 200;
const QString kHost = QStringLiteral("10.1.2.3");

// The message of a failed result; QVERIFY2 builds it even when the result is fine.
template <typename T> QString errorOf(const std::expected<T, QString> &result)
{
    // Gives an empty string for a success, so the message argument can be built either way.
    return result ? QString() : result.error();
}

// A reachable sample with only the weakest SNR and station count set; MCS, power and station
// readings stay empty.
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

// Logs the open error and returns null; every caller checks the pointer with QVERIFY.
std::unique_ptr<SqliteHistoryStore> openStore(const QString &path)
{
    auto store = SqliteHistoryStore::open(path);
    if (!store) {
        qWarning() << store.error();
        return nullptr;
    }
    return std::move(*store);
}

// Calls thin() until it reports nothing more, at most 1000 chunks. A failure here returns from
// this helper only, so the calling test goes on to its own checks.
void thinUntilDone(HistoryStore &store, HistoryTime now)
{
    for (int chunk = 0; chunk < 1000; ++chunk) {
        const auto result = store.thin(now);
        QVERIFY2(result, qPrintable(errorOf(result)));
        if (!result->more)
            return;
    }
    QFAIL("thinning never finished");
}

// Child mode: writes numbered batches until killed, reporting each one committed.
int writeUntilKilled(const QString &path)
{
    // Distinct exit codes, 2 for a failed open and 3 for a failed append, tell the two failures
    // apart from a kill.
    auto store = SqliteHistoryStore::open(path);
    if (!store)
        return 2;
    // The bound is far beyond what the parent waits for; in practice the loop ends when the
    // process is killed.
    for (int batch = 1; batch < 1'000'000; ++batch) {
        HistoryBatch b;
        for (int i = 0; i < kCrashBatch; ++i)
            b.samples.push_back(sample(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), kNow + batch, 30, 1));
        if (!(*store)->append(b))
            return 3;
        // Printed only after append() has returned, and std::endl flushes it, so every number the
        // parent reads belongs to a batch that was committed.
        std::cout << "committed " << batch << std::endl;
    }
    return 0;
}

} // namespace

// Tests run on an open SqliteHistoryStore directly, apart from the HistoryWriter test, which
// builds its own store through a factory.
class HistoryStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void roundTripSurvivesReopen();
    void thinningSummarisesAfter48Hours();
    void thinningDropsAfter90Days();
    void thinningRunsInChunksBesideAppends();
    void thinningCountsOnTheHistorysOwnTime_data();
    void thinningCountsOnTheHistorysOwnTime();
    void writerLogsAClockThatJumped();
    void eventsOfTwoRulesInOneSecondAreTwo();
    void olderHistoryUpgradesWithItsEvents();
    void readTellsTheAlertsOpenBeforeTheRange();
    void removedRadioLeavesNothing();
    void mergedAndRecentSamplesReadAsOne();
    void csvExportReadsBack();
    void csvExportFailureLeavesNoFile();
    void killedWriterLosesAtMostTheLastBatch();

private:
    std::unique_ptr<QTemporaryDir> folder;
    // Lies in a data subfolder that does not exist yet, so the first open in each test has to make
    // it.
    QString path;
};

void HistoryStoreTest::init()
{
    // A new temporary folder per test, so no test sees another's database.
    folder = std::make_unique<QTemporaryDir>();
    path = folder->filePath(QStringLiteral("data/history.sqlite"));
}

void HistoryStoreTest::roundTripSurvivesReopen()
{
    LinkSample first = sample(kHost, kNow, 31, 2);
    first.mcs = 7;
    first.power = 20;
    first.stationReadings = {StationReading{{0x02, 0, 0, 0, 0, 1}, -64, -95},
                             StationReading{{0x02, 0, 0, 0, 0, 2}, -70, -101}};
    // A default sample: not reachable, with no SNR and no station count.
    LinkSample unanswered;
    unanswered.host = kHost;
    unanswered.at = kNow + 15;
    const HistoryEvent tuned{kHost, kNow + 1, HistoryEventKind::FrequencyChange,
                             QStringLiteral("5180 MHz, channel 36")};
    {
        auto store = openStore(path);
        QVERIFY(store);
        // The third sample belongs to another host and must not show up in kHost's read.
        QVERIFY(store->append(HistoryBatch{{first, unanswered, sample(QStringLiteral("other"), kNow, 5, 1)}, {tuned}}));
    }
    auto store = openStore(path);
    QVERIFY(store);
    // The same frequency seen after a restart is no change.
    QVERIFY(store->append(
        HistoryBatch{{}, {HistoryEvent{kHost, kNow + 30, HistoryEventKind::FrequencyChange, tuned.text}}}));

    // The read returns only the one tuned event: the event recorded again after the reopen is
    // dropped.
    const auto series = store->read(kHost, kNow - 60, kNow + 60);
    QVERIFY2(series, qPrintable(errorOf(series)));
    // A two-minute range reads at full resolution, one point per stored sample.
    QCOMPARE(series->resolution, HistoryResolution::Full);
    QCOMPARE(series->points.size(), std::size_t(2));
    const HistoryPoint &p = series->points[0];
    QCOMPARE(p.at, kNow);
    QCOMPARE(p.reachableSamples, 1);
    // ValueSpread holds count, minimum, mean and maximum; one sample of 31 gives {1, 31, 31, 31}.
    QCOMPARE(p.snr, (ValueSpread{1, 31, 31, 31}));
    QCOMPARE(p.stations, (ValueSpread{1, 2, 2, 2}));
    QCOMPARE(p.mcs, std::optional<int>(7));
    QCOMPARE(p.power, std::optional<int>(20));
    QCOMPARE(p.stationReadings, first.stationReadings);
    QCOMPARE(series->points[1].reachableSamples, 0);
    QCOMPARE(series->points[1].snr.count, 0);
    QCOMPARE(series->events, std::vector<HistoryEvent>{tuned});
    // A host the store has never seen reads as an empty series, not as an error.
    QCOMPARE(store->read(QStringLiteral("never seen"), kNow - 60, kNow + 60)->points.size(), std::size_t(0));
}

void HistoryStoreTest::thinningSummarisesAfter48Hours()
{
    auto store = openStore(path);
    QVERIFY(store);
    // Samples older than this cutoff get merged into 5-minute summaries.
    const HistoryTime cutoff = kNow - kFullResolutionSeconds;
    HistoryBatch batch;
    // One 5-minute bucket of 20 samples, SNR 10..29 and 1..2 stations, three hours before the cutoff.
    const HistoryTime bucket = cutoff - 3 * 3600;
    for (int i = 0; i < 20; ++i)
        batch.samples.push_back(sample(kHost, bucket + i * 15, 10 + i, 1 + i % 2));
    LinkSample unanswered;
    unanswered.host = kHost;
    // bucket + 300 starts the next bucket, so this unanswered sample is summarised alone: one
    // sample, none reachable.
    unanswered.at = bucket + 300;
    batch.samples.push_back(unanswered);
    batch.samples.push_back(sample(kHost, cutoff - 1, 40, 3)); // last second before the boundary
    batch.samples.push_back(sample(kHost, cutoff, 41, 3));     // first second kept
    batch.samples.push_back(sample(kHost, kNow, 42, 3)); // the newest: the ages count back from here
    QVERIFY(store->append(batch));

    thinUntilDone(*store, kNow);

    const auto all = store->readAll(kHost);
    QVERIFY(all);
    // Five points: the 20-sample summary, the lone unanswered summary, the summary of cutoff - 1,
    // the raw sample at the cutoff, and the raw sample at kNow.
    QCOMPARE(all->points.size(), std::size_t(5));
    const HistoryPoint &summary = all->points[0];
    QVERIFY(summary.summary);
    QCOMPARE(summary.at, bucket);
    QCOMPARE(summary.samples, 20);
    QCOMPARE(summary.reachableSamples, 20);
    QCOMPARE(summary.snr, (ValueSpread{20, 10, 19.5, 29}));
    QCOMPARE(summary.stations, (ValueSpread{20, 1, 1.5, 2}));
    QCOMPARE(all->points[1].at, bucket + 300);
    QCOMPARE(all->points[1].samples, 1);
    QCOMPARE(all->points[1].reachableSamples, 0);
    // The cutoff falls on a 5-minute boundary, so cutoff - 1 lands in the bucket that starts at
    // cutoff - 300.
    QCOMPARE(all->points[2].at, cutoff - 300);
    QVERIFY(all->points[2].summary);
    QCOMPARE(all->points[3].at, cutoff);
    QVERIFY(!all->points[3].summary);
    QCOMPARE(all->points[4].at, kNow);

    // A week's read: the summary and the recent samples in 5-minute buckets, one resolution.
    const auto week = store->read(kHost, kNow - 7 * 86400, kNow);
    QVERIFY(week);
    QCOMPARE(week->resolution, HistoryResolution::Summary);
    QCOMPARE(week->points.size(), std::size_t(5));
    QCOMPARE(week->points[0].snr, summary.snr);
    QVERIFY(std::ranges::all_of(week->points, &HistoryPoint::summary));
    QCOMPARE(week->points[3].at, cutoff);
    QCOMPARE(week->points[3].snr, (ValueSpread{1, 41, 41, 41}));

    // A second pass finds nothing more to do and changes nothing.
    thinUntilDone(*store, kNow);
    QCOMPARE(store->readAll(kHost)->points.size(), std::size_t(5));
}

void HistoryStoreTest::thinningDropsAfter90Days()
{
    auto store = openStore(path);
    QVERIFY(store);
    // Half past, so the limit falls inside an hour's row.
    const HistoryTime now = kNow + 1800;
    // Summaries and events older than this limit are dropped.
    const HistoryTime limit = now - kSummaryRetentionSeconds;
    // The start of the hour that holds the limit, 1800 s before it.
    const HistoryTime hour = limit - 1800;
    HistoryPoint old;
    old.samples = 20;
    old.reachableSamples = 20;
    old.snr = ValueSpread{20, 20, 25, 30};
    old.stations = ValueSpread{20, 1, 1, 1};
    std::vector<HistoryPoint> points;
    // Four summaries: an hour before that hour, 5 minutes before it, inside it but 1200 s before
    // the limit, and a day after the limit. Only the first two lie in hours that are wholly older
    // than the limit.
    for (HistoryTime at : {hour - 3600, hour - 300, hour + 600, limit + 86400}) {
        old.at = at;
        points.push_back(old);
    }
    QVERIFY(store->appendSummaries(kHost, points));
    QVERIFY(store->append(
        HistoryBatch{{},
                     {HistoryEvent{kHost, limit - 1, HistoryEventKind::Problem, QStringLiteral("old")},
                      HistoryEvent{kHost, limit + 1, HistoryEventKind::Recovery, QStringLiteral("kept")}}}));
    QVERIFY(store->append(HistoryBatch{{sample(kHost, now, 30, 1)}, {}})); // the radio still reports
    thinUntilDone(*store, now);
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    // The hours before the limit go; the hour holding it stays whole until it is all older.
    QCOMPARE(all->points.size(), std::size_t(3));
    QCOMPARE(all->points[0].at, hour + 600);
    QCOMPARE(all->points[0].snr, old.snr);
    QCOMPARE(all->points[0].samples, 20);
    QCOMPARE(all->points[1].at, limit + 86400);
    // The event one second before the limit is gone; the one a second after stays.
    QCOMPARE(all->events.size(), std::size_t(1));
    QCOMPARE(all->events[0].text, QStringLiteral("kept"));
}

void HistoryStoreTest::thinningRunsInChunksBesideAppends()
{
    auto store = openStore(path);
    QVERIFY(store);
    // 100 radios with three samples each, 50 hours before kNow, all past the 48-hour cutoff.
    constexpr int kRadios = 100;
    HistoryBatch batch;
    for (int r = 0; r < kRadios; ++r)
        for (int i = 0; i < 3; ++i)
            batch.samples.push_back(
                sample(QStringLiteral("10.9.0.%1").arg(r), kNow - 50 * 3600 + i * 15, 20 + r % 10, 1));
    // One newer sample at kNow, from which the ages are counted.
    batch.samples.push_back(sample(QStringLiteral("10.9.0.0"), kNow, 30, 1));
    QVERIFY(store->append(batch));

    int chunks = 0;
    // Counts the chunks and appends a batch after each one, as a running writer would between
    // chunks.
    for (bool more = true; more; ++chunks) {
        const auto result = store->thin(kNow);
        QVERIFY(result);
        more = result->more;
        // A cycle's batch gets in between two chunks.
        QVERIFY(store->append(HistoryBatch{{sample(QStringLiteral("10.9.0.0"), kNow + chunks, 30, 1)}, {}}));
    }
    QVERIFY2(chunks > 1, "one chunk took the whole fleet");
    for (int r = 0; r < kRadios; ++r) {
        const auto all = store->readAll(QStringLiteral("10.9.0.%1").arg(r));
        QVERIFY(all);
        QVERIFY(!all->points.empty());
        // Every radio's oldest point is a summary of all three of its samples, so each radio was
        // thinned whole and none was missed between chunks.
        QVERIFY(all->points.front().summary);
        QCOMPARE(all->points.front().samples, 3);
    }
}

// Thirty days of a radio up to kNow, thinned once at a clock that jumped.
void HistoryStoreTest::thinningCountsOnTheHistorysOwnTime_data()
{
    QTest::addColumn<qint64>("jumpS");
    QTest::addColumn<bool>("monthOldSummarised");
    QTest::addColumn<bool>("yesterdaySummarised");

    // Run on time, a month-old sample is summarised and yesterday's is not.
    QTest::newRow("on time") << qint64(0) << true << false;
    QTest::newRow("3 days ahead") << qint64(3 * 86400) << true << false;
    // A clock 100 days ahead would put every sample past the 90-day drop. Instead the row expects
    // exactly what happens on time, since the ages count from the history's own newest sample.
    QTest::newRow("100 days ahead") << qint64(100 * 86400) << true << false;
    // A clock 100 days back puts everything in its future, so nothing is summarised.
    QTest::newRow("100 days back") << qint64(-100 * 86400) << false << false;
}

void HistoryStoreTest::thinningCountsOnTheHistorysOwnTime()
{
    QFETCH(qint64, jumpS);
    QFETCH(bool, monthOldSummarised);
    QFETCH(bool, yesterdaySummarised);

    auto store = openStore(path);
    QVERIFY(store);
    HistoryBatch batch;
    // Hourly samples over 30 days, both ends included: 721 samples.
    for (HistoryTime at = kNow - 30 * 86400; at <= kNow; at += 3600)
        batch.samples.push_back(sample(kHost, at, 30, 1));
    // A problem and its recovery a month back. Both must survive every row, with no drop.
    batch.events = {HistoryEvent{kHost, kNow - 30 * 86400, HistoryEventKind::Problem, "unreachable", "unreachable"},
                    HistoryEvent{kHost, kNow - 29 * 86400, HistoryEventKind::Recovery, "unreachable", "unreachable"}};
    QVERIFY(store->append(batch));

    thinUntilDone(*store, kNow + jumpS);
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    // Every hour's sample is still there, as itself or in its 5-minute summary.
    QCOMPARE(all->points.size(), batch.samples.size());
    QCOMPARE(all->events.size(), std::size_t(2));
    const auto summarised = [&](HistoryTime at) {
        // Finds the point dated exactly at `at`. A raw sample that was summarised may no longer
        // sit at its own time, and then the lookup reports false.
        const auto found = std::ranges::find(all->points, at, &HistoryPoint::at);
        return found != all->points.end() && found->summary;
    };
    QCOMPARE(summarised(kNow - 30 * 86400), monthOldSummarised);
    QCOMPARE(summarised(kNow - 24 * 3600), yesterdaySummarised);
    // The newest sample is never summarised, whatever the clock says.
    QVERIFY(!summarised(kNow));

    // The clock put right again: the next pass ages on time.
    thinUntilDone(*store, kNow);
    const auto later = store->readAll(kHost);
    QVERIFY(later);
    // Back on time, the month-old end is summarised and the newest sample is still raw.
    QVERIFY(later->points.front().summary);
    QVERIFY(!later->points.back().summary);
    QCOMPARE(later->events.size(), std::size_t(2));
}

void HistoryStoreTest::writerLogsAClockThatJumped()
{
    HistoryTime now = kNow;
    // The writer opens its store through this factory and reads the time from `now` through the
    // second lambda.
    HistoryWriter writer([this]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
        auto store = SqliteHistoryStore::open(path);
        if (!store)
            return std::unexpected(store.error());
        return std::unique_ptr<HistoryStore>(std::move(*store));
    }, [&now] { return now; });
    // Static because the message handler below is a captureless lambda and cannot capture a local.
    // Cleared so a second run of this test starts empty.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context,
                                                                const QString &message) {
        if (QByteArray(context.category).startsWith("quillmast.history"))
            lines << message;
    });
    writer.start();
    writer.append(HistoryBatch{{sample(kHost, kNow - 60, 30, 1)}, {}});
    // Moves the clock ahead by 100 days, 8640000 s.
    now += 100 * 86400;
    writer.thin();
    // Back from kNow + 8640000 to kNow + 30: a jump back of 8639970 s.
    now = kNow + 30;
    writer.thin();
    now += 40; // as much as passed, give or take: no jump
    writer.thin();
    qInstallMessageHandler(previous);
    // Exactly two jumps are logged, the ahead and the back; the last thin() logs none.
    QCOMPARE(lines.filter(QStringLiteral("The clock jumped")).size(), 2);
    QVERIFY2(lines.filter(QStringLiteral("The clock jumped ahead by 8640000 s")).size() == 1, qPrintable(lines.join('\n')));
    QVERIFY(lines.filter(QStringLiteral("The clock jumped back by 8639970 s")).size() == 1);
}

void HistoryStoreTest::eventsOfTwoRulesInOneSecondAreTwo()
{
    auto store = openStore(path);
    QVERIFY(store);
    // A radio with two open alerts moved to PASSIVE: both close in the same second.
    QVERIFY(store->append(HistoryBatch{
        {},
        {HistoryEvent{kHost, kNow - 600, HistoryEventKind::Problem, "unreachable: refused", "unreachable"},
         HistoryEvent{kHost, kNow - 600, HistoryEventKind::Problem, "few stations: 0 stations", "few stations"},
         HistoryEvent{kHost, kNow, HistoryEventKind::Recovery, "unreachable (radio passive)", "unreachable"},
         HistoryEvent{kHost, kNow, HistoryEventKind::Recovery, "few stations (radio passive)", "few stations"}}}));
    // The same event recorded again is still one.
    QVERIFY(store->append(HistoryBatch{
        {}, {HistoryEvent{kHost, kNow, HistoryEventKind::Recovery, "unreachable (radio passive)", "unreachable"}}}));
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    // Four events: the recovery recorded again is not stored twice.
    QCOMPARE(all->events.size(), std::size_t(4));
    // In that second, the few stations recovery reads before the unreachable one, though it was
    // appended second.
    QCOMPARE(all->events[2].rule, QStringLiteral("few stations"));
    QCOMPARE(all->events[3].rule, QStringLiteral("unreachable"));
    const auto after = store->read(kHost, kNow + 1, kNow + 3600);
    QVERIFY(after);
    QVERIFY(after->openAtStart.empty()); // both closed: nothing shades the time after
}

void HistoryStoreTest::olderHistoryUpgradesWithItsEvents()
{
    {
        // A history as the previous version wrote it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The old layout has no rule column, and events are keyed by radio, time and kind, so two
        // events of one kind in one second could not coexist. The layout is marked with
        // user_version 2.
        for (const char *statement :
             {"CREATE TABLE radios(id INTEGER PRIMARY KEY, host TEXT NOT NULL UNIQUE)",
              "CREATE TABLE samples(radio INTEGER NOT NULL, t INTEGER NOT NULL, reachable INTEGER NOT NULL, snr INTEGER,"
              " stations INTEGER, mcs INTEGER, power INTEGER, readings BLOB, PRIMARY KEY(radio, t)) WITHOUT ROWID",
              "CREATE TABLE events(radio INTEGER NOT NULL, t INTEGER NOT NULL, kind INTEGER NOT NULL,"
              " text TEXT NOT NULL, PRIMARY KEY(radio, t, kind)) WITHOUT ROWID",
              "INSERT INTO radios VALUES(1, '10.1.2.3')",
              "INSERT INTO samples VALUES(1, 1799999940, 1, 30, 1, 7, 20, NULL)",
              "INSERT INTO events VALUES(1, 1799990000, 0, 'QM-2450 ch 6 / 20 MHz')",
              "INSERT INTO events VALUES(1, 1799990000, 1, 'unreachable: refused')",
              "INSERT INTO events VALUES(1, 1799991000, 1, 'weak signal: 7 dB')",
              "INSERT INTO events VALUES(1, 1799992000, 2, 'Unreachable (radio passive)')",
              "PRAGMA user_version=2"})
            QVERIFY2(q.exec(QString::fromLatin1(statement)), qPrintable(q.lastError().text()));
        db.close();
    }
    // The connection is removed only after the block has closed and destroyed the QSqlDatabase
    // handle that used it.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    // Opening the old file upgrades it in place.
    auto store = openStore(path);
    QVERIFY(store);
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    QCOMPARE(all->points.size(), std::size_t(1));
    QCOMPARE(all->points[0].mcs, std::optional(7));
    QStringList events;
    for (const HistoryEvent &e : all->events)
        events << QStringLiteral("%1 %2 [%3] %4").arg(e.at).arg(int(e.kind)).arg(e.rule, e.text);
    // Each old event gets a rule from its text: the part before ': ', or before ' (radio
    // passive)', lowercased. So 'weak signal: 7 dB' gives 'weak signal', and the frequency event,
    // kind 0, gets none.
    QCOMPARE(events, QStringList({"1799990000 0 [] QM-2450 ch 6 / 20 MHz", "1799990000 1 [unreachable] unreachable: refused",
                                  "1799991000 1 [weak signal] weak signal: 7 dB",
                                  "1799992000 2 [unreachable] Unreachable (radio passive)"}));
    // Upgraded: another rule's event in an old event's second is kept beside it.
    QVERIFY(store->append(HistoryBatch{
        {}, {HistoryEvent{kHost, 1799990000, HistoryEventKind::Problem, "few stations: 0 stations", "few stations"}}}));
    // Five events: the new problem sits beside the old one of the same kind and second.
    QCOMPARE(store->readAll(kHost)->events.size(), std::size_t(5));
    store.reset();
    // Reopening the upgraded file succeeds without a second upgrade failing.
    QVERIFY(openStore(path)); // opens again as it is
}

void HistoryStoreTest::readTellsTheAlertsOpenBeforeTheRange()
{
    auto store = openStore(path);
    QVERIFY(store);
    // Unreachable opens 3 h ago and never recovers. One weak signal opens 5 h ago and closes 4 h
    // ago. Few stations opens and closes in one second. Another weak signal opens inside the last
    // hour.
    QVERIFY(store->append(HistoryBatch{
        {sample(kHost, kNow - 60, 30, 1)},
        {HistoryEvent{kHost, kNow - 3 * 3600, HistoryEventKind::Problem, "unreachable: refused", "unreachable"},
         HistoryEvent{kHost, kNow - 5 * 3600, HistoryEventKind::Problem, "weak signal: 7 dB", "weak signal"},
         HistoryEvent{kHost, kNow - 4 * 3600, HistoryEventKind::Recovery, "weak signal: 15 dB", "weak signal"},
         // Opened and closed in one second: closed.
         HistoryEvent{kHost, kNow - 2 * 3600, HistoryEventKind::Problem, "few stations: 0", "few stations"},
         HistoryEvent{kHost, kNow - 2 * 3600, HistoryEventKind::Recovery, "few stations: 1", "few stations"},
         HistoryEvent{kHost, kNow - 1800, HistoryEventKind::Problem, "weak signal: 6 dB", "weak signal"}}}));
    const auto hour = store->read(kHost, kNow - 3600, kNow);
    QVERIFY(hour);
    // At the start of the last hour only the unreachable alert is open; the later weak signal
    // belongs to the range's own events.
    QCOMPARE(hour->openAtStart.size(), std::size_t(1));
    QCOMPARE(hour->openAtStart[0].at, kNow - 3 * 3600);
    QCOMPARE(hour->openAtStart[0].rule, QStringLiteral("unreachable"));
    QCOMPARE(hour->events.size(), std::size_t(1)); // the range's own
    const auto day = store->read(kHost, kNow - 86400, kNow);
    QVERIFY(day);
    // A day's range starts before any of these events, so nothing is open at its start.
    QVERIFY(day->openAtStart.empty());
}

void HistoryStoreTest::removedRadioLeavesNothing()
{
    {
        auto store = openStore(path);
        QVERIFY(store);
        QVERIFY(
            store->append(HistoryBatch{{sample(kHost, kNow, 30, 1), sample(QStringLiteral("kept"), kNow, 20, 1)},
                                       {HistoryEvent{kHost, kNow, HistoryEventKind::Problem, QStringLiteral("x")}}}));
        // A stored summary for the host as well, so the removal must clear summaries along with
        // samples and events.
        QVERIFY(
            store->appendSummaries(kHost, {HistoryPoint{kNow - 5 * 86400, true, 1, 1, {1, 9, 9, 9}, {}, {}, {}, {}}}));
        QVERIFY(store->removeRadio(kHost));
        // Removing a host the store does not know is still a success.
        QVERIFY(store->removeRadio(QStringLiteral("never seen")));
    }
    // Reopened, so the removal must have reached the file.
    auto store = openStore(path);
    QVERIFY(store);
    const auto removed = store->readAll(kHost);
    QVERIFY(removed);
    QVERIFY(removed->points.empty());
    QVERIFY(removed->events.empty());
    QCOMPARE(store->readAll(QStringLiteral("kept"))->points.size(), std::size_t(1));
    // The same host added again starts afresh.
    QVERIFY(store->append(HistoryBatch{{sample(kHost, kNow + 15, 33, 1)}, {}}));
    QCOMPARE(store->readAll(kHost)->points.size(), std::size_t(1));
}

// Thinning moves the recent cycles into the clustered table; what is still waiting and what
// has moved read, thin, export and go away together, and a sample recorded again is one sample.
void HistoryStoreTest::mergedAndRecentSamplesReadAsOne()
{
    auto store = openStore(path);
    QVERIFY(store);
    // 50 hours old: past the cutoff once thinning runs at kNow.
    const HistoryTime old = kNow - 50 * 3600;
    QVERIFY(store->append(HistoryBatch{
        {sample(kHost, old, 10, 1), sample(kHost, kNow - 600, 20, 1), sample(kHost, kNow - 300, 21, 1)}, {}}));
    thinUntilDone(*store, kNow - 3 * 3600); // nothing due yet: only moves the cycles
    // Records kNow - 300 again, with SNR 50 and 2 stations, after the first copy has moved. It
    // also adds one more old sample and a newer one at kNow - 285.
    QVERIFY(store->append(HistoryBatch{{sample(kHost, old + 15, 12, 1), sample(kHost, kNow - 300, 50, 2),
                                        sample(kHost, kNow - 285, 22, 1)},
                                       {}}));

    const auto hour = store->read(kHost, kNow - 3600, kNow);
    QVERIFY2(hour, qPrintable(errorOf(hour)));
    QCOMPARE(hour->resolution, HistoryResolution::Full);
    // Three points in the last hour: kNow - 300 appears once, with the value recorded last.
    QCOMPARE(hour->points.size(), std::size_t(3));
    QCOMPARE(hour->points[0].at, kNow - 600);
    QCOMPARE(hour->points[1].at, kNow - 300);
    QCOMPARE(hour->points[1].snr, (ValueSpread{1, 50, 50, 50}));
    QCOMPARE(hour->points[2].at, kNow - 285);

    const auto week = store->read(kHost, kNow - 7 * 86400, kNow);
    QVERIFY2(week, qPrintable(errorOf(week)));
    QCOMPARE(week->points.size(), std::size_t(3));
    QCOMPARE(week->points[0].at, old);
    // The old bucket holds SNR 10 and 12: count 2, mean 11.
    QCOMPARE(week->points[0].snr, (ValueSpread{2, 10, 11, 12}));
    QCOMPARE(week->points[2].at, kNow - 300);
    // This bucket holds kNow - 300 at 50 and kNow - 285 at 22: mean 36. The replaced 21 does not
    // count, and kNow - 600 sits in the bucket before.
    QCOMPARE(week->points[2].snr, (ValueSpread{2, 22, 36, 50}));

    const auto all = store->readAll(kHost);
    QVERIFY(all);
    // Five raw samples: old, old + 15, kNow - 600, kNow - 300 and kNow - 285.
    QCOMPARE(all->points.size(), std::size_t(5));
    const QString csvPath = folder->filePath(QStringLiteral("split.csv"));
    QVERIFY(writeHistoryCsv(*all, csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // A header line plus one line per point.
    QCOMPARE(QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1 + 5);

    // The old sample of each table becomes one summary.
    thinUntilDone(*store, kNow);
    const auto thinned = store->readAll(kHost);
    QVERIFY(thinned);
    // Four points: one summary of the two old samples, then the three recent raw samples.
    QCOMPARE(thinned->points.size(), std::size_t(4));
    QVERIFY(thinned->points[0].summary);
    QCOMPARE(thinned->points[0].samples, 2);
    QVERIFY(!thinned->points[1].summary);

    // A sample written just before removal is removed too, and the host then starts afresh.
    QVERIFY(store->append(HistoryBatch{{sample(kHost, kNow, 30, 1)}, {}}));
    QVERIFY(store->removeRadio(kHost));
    QVERIFY(store->readAll(kHost)->points.empty());
    QVERIFY(store->append(HistoryBatch{{sample(kHost, kNow + 15, 33, 1)}, {}}));
    QCOMPARE(store->readAll(kHost)->points.size(), std::size_t(1));
}

void HistoryStoreTest::csvExportReadsBack()
{
    auto store = openStore(path);
    QVERIFY(store);
    LinkSample s = sample(kHost, kNow, 35, 1);
    s.mcs = 5;
    s.stationReadings = {StationReading{{0xaa, 0xbb, 0xcc, 0, 0, 1}, -60, -95}};
    QVERIFY(store->append(HistoryBatch{
        {s}, {HistoryEvent{kHost, kNow + 5, HistoryEventKind::Problem, QStringLiteral("=cmd|\"x\", weak")}}}));
    QVERIFY(store->appendSummaries(
        kHost, {HistoryPoint{kNow - 3 * 86400, true, 20, 18, {18, 20, 24.5, 30}, {18, 1, 1, 1}, {}, {}, {}}}));
    const auto all = store->readAll(kHost);
    QVERIFY(all);
    const QString csvPath = folder->filePath(QStringLiteral("export.csv"));
    QFile(csvPath).open(QIODevice::WriteOnly); // an older export is replaced
    QVERIFY(writeHistoryCsv(*all, csvPath));

    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Header, summary, sample and event, ordered by time.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0].split(QLatin1Char(',')).size(), 14);
    QCOMPARE(lines[1], QStringLiteral("2027-01-12T08:00:00Z,summary,20,18,20,24.5,30,1,1,1,,,,"));
    QCOMPARE(lines[2],
             QStringLiteral("2027-01-15T08:00:00Z,sample,1,1,35,35,35,1,1,1,5,,aa:bb:cc:00:00:01 -60/-95/35,"));
    // The text is quoted because it holds a comma and quotes, each inner quote is doubled, and an
    // apostrophe goes before the '=' so a spreadsheet takes it as text.
    QCOMPARE(lines[3], QStringLiteral("2027-01-15T08:00:05Z,problem,,,,,,,,,,,,\"'=cmd|\"\"x\"\", weak\""));
}

void HistoryStoreTest::csvExportFailureLeavesNoFile()
{
    const QString target = folder->filePath(QStringLiteral("missing/folder/export.csv"));
    // The folder does not exist. The export fails with a message and leaves no file behind.
    const auto written = writeHistoryCsv(HistorySeries{}, target);
    QVERIFY(!written);
    QVERIFY(!written.error().isEmpty());
    QVERIFY(!QFile::exists(target));
}

void HistoryStoreTest::killedWriterLosesAtMostTheLastBatch()
{
    // The child opens the store at the same path, so its folder is made here first.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Runs this same test binary in child mode; see main().
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-until-killed"), path});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // Killed mid-stream, while it writes batch after batch.
    QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).count('\n') >= 30, 30000);
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished());
    // Picks up what the child printed before it died.
    output += child.readAllStandardOutput();
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // The number of the last batch the child reported as committed.
    const int lastReported = lines.last().split(' ').last().toInt();
    QVERIFY(lastReported >= 30);

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery check(db);
        QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
        QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
        // Rows are counted over both the samples and recent tables, since committed batches can be
        // in either. Each batch has its own time, so distinct times count batches.
        QVERIFY(check.exec(QStringLiteral("SELECT count(*), count(DISTINCT t) FROM (SELECT t FROM samples UNION ALL SELECT t FROM recent)")) && check.next());
        const int rows = check.value(0).toInt();
        const int batches = check.value(1).toInt();
        // Every reported batch is there, whole; at most the one in flight beyond them.
        QCOMPARE(rows, batches * kCrashBatch);
        // The batch that was being written when the child was killed may or may not have
        // committed, but never in part.
        QVERIFY2(batches == lastReported || batches == lastReported + 1,
                 qPrintable(QStringLiteral("%1 batches, %2 reported").arg(batches).arg(lastReported)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    // The store reopens after the crash and takes new samples.
    auto store = openStore(path);
    QVERIFY(store);
    QVERIFY(store->append(HistoryBatch{{sample(kHost, kNow, 30, 1)}, {}}));
}

int main(int argc, char **argv)
{
    // Child mode for the kill test, entered only with exactly this flag and a path.
    if (argc == 3 && QByteArray(argv[1]) == "--write-until-killed") {
        QCoreApplication app(argc, argv);
        return writeUntilKilled(QString::fromLocal8Bit(argv[2]));
    }
    // Any other arguments run the tests inside a temporary profile.
    return qmtest::runInTemporaryProfile<QCoreApplication, HistoryStoreTest>(argc, argv);
}

#include "tst_historystore.moc"
