// The shared history at full size beside the embedded one: R radios with H hours of 15-second
// samples and D days of 5-minute summaries before them, written into a PostgreSQL server of the
// bench's own (started as the tests start theirs) and into an SQLite file. Prints, per store,
// the fill, the size per radio per day of samples, and the desktop's 7-day read of one radio
// through History (on the history thread, as the window asks for it) with the GUI thread's
// lateness meanwhile.
//   shared_history_bench [--radios 2000] [--hours 48] [--summary-days 5] [--reads 20] [--postgres-only]
#include "HistoryBenchData.h"
#include "LatenessProbe.h"

#include <History.h>
#include <PostgresHistoryStore.h>
#include <PostgresServer.h>
#include <SqliteHistoryStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <random>

using namespace VelkorGUI;
using benchdata::hostOf;
using benchdata::makeSample;

namespace {

// Seconds between two samples of one radio.
constexpr HistoryTime kCycle = 15;
constexpr int kCyclesPerBatch = 40; // the fill only: the collector writes about a second's samples at a time


// Writes summaryDays days of summaries hour by hour (one appendSummaries call per hour with a row
// for every radio), then the last `hours` hours as full samples in batches, stopping at the first
// store error and returning it.
template <typename Store>
std::expected<void, QString> fill(Store &store, int radios, HistoryTime now, int hours, int summaryDays,
                                  const std::function<void(HistoryTime)> &afterBatch)
{
    // With hours 48 and summaryDays 5, samples cover now - 172800 to now and summaries the 432000
    // s before that.
    const HistoryTime fullFrom = now - HistoryTime(hours) * 3600;
    for (HistoryTime hour = fullFrom - HistoryTime(summaryDays) * 86400; hour < fullFrom; hour += 3600) {
        std::vector<typename Store::RadioSummaries> rows;
        for (int r = 0; r < radios; ++r) {
            std::vector<HistoryPoint> points;
            for (HistoryTime at = hour; at < hour + 3600; at += kSummarySeconds) {
                // A value that differs by radio (r % 10) and drifts slowly with time through the
                // sine, so the summaries are not all alike.
                const double base = 25 + r % 10 + 3 * std::sin(double(at) / 7200.0);
                const double stations = 1 + r % 3;
                points.push_back(HistoryPoint{at, true, 20, 20, {20, std::floor(base - 4), base, std::ceil(base + 3)},
                                              {20, stations, stations, stations}, {}, {}, {}});
            }
            rows.emplace_back(hostOf(r), std::move(points));
        }
        if (auto done = store.appendSummaries(rows); !done)
            return done;
    }
    // Fixed seed, made anew on each call, so the PostgreSQL and SQLite stores receive the same
    // samples.
    std::mt19937 random(7);
    for (HistoryTime at = fullFrom; at < now; at += kCycle * kCyclesPerBatch) {
        HistoryBatch batch;
        // now is a whole hour and the sample span a whole number of hours, so every batch holds
        // the full 40 cycles of 15 s (600 s).
        for (HistoryTime t = at; t < std::min(now, at + kCycle * kCyclesPerBatch); t += kCycle)
            for (int r = 0; r < radios; ++r)
                batch.samples.push_back(makeSample(r, t, random));
        if (auto done = store.append(batch); !done)
            return done;
        // Called with the batch's start time, after the batch is stored.
        if (afterBatch)
            afterBatch(at);
    }
    return {};
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The desktop's read: History on its own thread, the answer as a signal on the GUI thread.
void timeReads(const char *label, HistoryStoreFactory factory, HistoryTime now, int radios, int reads)
{
    // The clock is pinned to now, so the 7-day window lines up with the filled data however long
    // the fill took.
    History history(std::move(factory), [now] { return now; });
    LatenessProbe probe;
    std::vector<double> times;
    std::size_t points = 0;
    QString error;
    probe.start();
    for (int i = 0; i < reads; ++i) {
        QEventLoop loop;
        QElapsedTimer t;
        // The handler is tied to this iteration's loop and timer, which it captures by reference;
        // disconnecting at the end keeps a later answer from reaching them after they are gone.
        const auto connection = QObject::connect(
            &history, &History::rangeRead, &loop,
            [&](quint64, const HistorySeries &series, const QString &failure) {
                times.push_back(ms(t));
                // points and error keep only the last answered read's values.
                points = series.points.size();
                error = failure;
                loop.quit();
            });
        t.start();
        // Steps through radios by 37 from 11, so with 2000 radios the reads ask for radios 11, 48,
        // 85 and so on.
        history.requestRange(hostOf((i * 37 + 11) % radios), now - 7 * 86400, now);
        // Bounds the wait: a read with no answer within 60 s ends the loop without adding a time.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
    }
    probe.stop();
    std::printf("  %-10s 7-day read of one radio (%d reads, %zu points each): median %.1f ms, p99 %.1f ms, max %.1f "
                "ms; GUI thread meanwhile: lateness max %.1f ms, CPU per 5 ms tick max %.2f ms%s%s\n",
                label, reads, points, LatenessProbe::percentile(times, 0.5), LatenessProbe::percentile(times, 0.99),
                LatenessProbe::percentile(times, 1.0), probe.max(), probe.cpuMax(), error.isEmpty() ? "" : "; error: ",
                qPrintable(error));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "quillmast.history.debug=false;quillmast.history.info=false");
    QCoreApplication app(argc, argv);
    int radios = 2000, hours = 48, summaryDays = 5, reads = 20;
    const QStringList args = app.arguments();
    const bool withSqlite = !args.contains(QStringLiteral("--postgres-only"));
    // A flag is only taken when a value follows it; --postgres-only is checked separately above.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--radios"))
            radios = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--hours"))
            hours = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--summary-days"))
            summaryDays = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--reads"))
            reads = args[i + 1].toInt();
    }
    // Rounded down to the hour so the summary hours and the sample batches start on hour
    // boundaries.
    const HistoryTime now = QDateTime::currentSecsSinceEpoch() / 3600 * 3600;
    std::printf("%d radios, %d h of 15 s samples and %d days of 5-minute summaries before them\n", radios, hours,
                summaryDays);

    // If the server did not come up, its error is printed and the bench ends with status 1.
    qmtest::PostgresServer server;
    if (!server.running()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(server.error()));
        return 1;
    }
    const auto database = parseHistoryDatabase(server.socketUrl());
    if (!database) {
        std::fprintf(stderr, "%s\n", qPrintable(database.error()));
        return 1;
    }
    const PostgresTarget target = database->postgres;
    QTemporaryDir folder;
    const QString sqlitePath = folder.filePath(QStringLiteral("history.sqlite"));
    // 86400 / 15 = 5760 samples per radio per day.
    const double samplesPerRadioDay = 86400.0 / double(kCycle);

    {
        // In its own block so the filling connection is closed before the desktop store is opened
        // for the reads.
        auto store = PostgresHistoryStore::open(target, QStringLiteral("bench"));
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(store.error()));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        if (auto done = fill(**store, radios, now, hours, summaryDays, {}); !done) {
            std::fprintf(stderr, "%s\n", qPrintable(done.error()));
            return 1;
        }
        const double seconds = ms(t) / 1000;
        QString samplesBytes, totalBytes;
        // Summed over the tables registered as children of samples in pg_inherits, indexes
        // included.
        server.psql(QStringLiteral("SELECT sum(pg_total_relation_size(c.oid)) FROM pg_inherits i JOIN pg_class c ON "
                                   "c.oid = i.inhrelid WHERE i.inhparent = 'samples'::regclass"),
                    &samplesBytes);
        server.psql(QStringLiteral("SELECT pg_database_size('quillmast')"), &totalBytes);
        // Where a sample's bytes go: the rows themselves, their indexes.
        QString split;
        // Three numbers joined by spaces: the children's table pages, their index pages, and the
        // average row size over up to 10000 rows.
        server.psql(QStringLiteral("SELECT (SELECT sum(pg_relation_size(inhrelid)) FROM pg_inherits WHERE inhparent = "
                                   "'samples'::regclass) || ' ' || (SELECT sum(pg_indexes_size(inhrelid)) FROM "
                                   "pg_inherits WHERE inhparent = 'samples'::regclass) || ' ' || (SELECT "
                                   "avg(pg_column_size(s.*))::int FROM (SELECT * FROM samples LIMIT 10000) s)"),
                    &split);
        const QStringList parts = split.trimmed().split(QLatin1Char(' '));
        // Sample bytes divided by radios and by days of samples; with 2000 radios and 48 hours
        // that divides by 2000 and by 2.
        const double perRadioDay = samplesBytes.trimmed().toDouble() / radios / (double(hours) / 24);
        std::printf("  postgres   filled in %.0f s; samples %.1f MB: %.3f MB per radio per day of samples (%.0f B per "
                    "sample, %.0f a day); whole database %.1f MB\n",
                    seconds, samplesBytes.trimmed().toDouble() / 1e6, perRadioDay / 1e6,
                    perRadioDay / samplesPerRadioDay, samplesPerRadioDay, totalBytes.trimmed().toDouble() / 1e6);
        // With 2000 radios and 48 hours: 5760 × 2000 × 2 = 23 040 000 rows.
        const double rowsStored = samplesPerRadioDay * radios * (double(hours) / 24);
        std::printf("  postgres   per sample: %.0f B of table pages, %.0f B of index pages; a row's own size %s B\n",
                    parts.value(0).toDouble() / rowsStored, parts.value(1).toDouble() / rowsStored,
                    qPrintable(parts.value(2)));
    }
    // The reads go through a store opened in the Desktop role; an open failure is passed on as the
    // factory's error.
    timeReads("postgres", [target]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
        auto store = PostgresHistoryStore::open(target, QStringLiteral("desktop"), PostgresHistoryStore::Role::Desktop);
        if (!store)
            return std::unexpected(store.error());
        return std::unique_ptr<HistoryStore>(std::move(*store));
    }, now, radios, reads);
    if (!withSqlite)
        return 0;
    {
        auto store = SqliteHistoryStore::open(sqlitePath);
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(store.error()));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        // The writer thins every 10 minutes, which also moves the recent cycles into place.
        const auto thinNow = [&](HistoryTime at) {
            // Batches start at hour + k × 600 and span 600 s, so the start and end fall in
            // different 10-minute slots and thinning runs after every batch.
            if ((at / 600) != ((at + kCycle * kCyclesPerBatch) / 600))
                for (bool more = true; more;) {
                    const auto thinned = (*store)->thin(at);
                    more = thinned && thinned->more;
                }
        };
        if (auto done = fill(**store, radios, now, hours, summaryDays, thinNow); !done) {
            std::fprintf(stderr, "%s\n", qPrintable(done.error()));
            return 1;
        }
        // A last thinning pass at now, after the final batch.
        for (bool more = true; more;) {
            const auto thinned = (*store)->thin(now);
            more = thinned && thinned->more;
        }
        const double seconds = ms(t) / 1000;
        // Releases the store before the file is measured and before History opens it again.
        store->reset();
        // The -wal file is counted as well, since part of the data may still be there.
        const double bytes = double(QFileInfo(sqlitePath).size() + QFileInfo(sqlitePath + "-wal").size());
        std::printf("  sqlite     filled in %.0f s; whole file %.1f MB, %.3f MB per radio per day of samples at most "
                    "(the file, summaries included, over the sample days)\n",
                    seconds, bytes / 1e6, bytes / radios / (double(hours) / 24) / 1e6);
    }

    // The SQLite reads use History's own factory for the file.
    timeReads("sqlite", History::sqliteAt(sqlitePath), now, radios, reads);
    return 0;
}
