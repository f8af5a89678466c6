// Link history figures on a full-size database: 1000 radios with 48 h of 15-second samples
// and 90 days of 5-minute summaries, written the way the program writes them (cycle by
// cycle, hour by hour). Prints the database size, the writer's insert of one cycle, the
// 7- and 90-day reads of one radio, a thinning pass with the longest stall it puts in front
// of an insert, and the GUI thread's lateness while the writer works.
//   history_bench [--radios N] [--keep PATH]
#include "HistoryBenchData.h"
#include "LatenessProbe.h"

#include <History.h>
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

constexpr HistoryTime kNow = 1'800'000'000;
constexpr HistoryTime kCycle = 15;


HistoryBatch cycleBatch(int radios, HistoryTime at, std::mt19937 &random)
{
    HistoryBatch batch;
    batch.samples.reserve(static_cast<std::size_t>(radios));
    for (int r = 0; r < radios; ++r)
        batch.samples.push_back(makeSample(r, at, random));
    return batch;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Stats {
    std::vector<double> values;
    double median() const { return LatenessProbe::percentile(values, 0.5); }
    double max() const { return values.empty() ? 0 : *std::ranges::max_element(values); }
};

qint64 databaseBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// The lateness of a 5 ms GUI-thread timer over `seconds`, with `work` started beside it.
LatenessProbe *probeFor(int seconds, const std::function<void()> &work)
{
    auto *probe = new LatenessProbe(5);
    probe->start();
    if (work)
        work();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    probe->stop();
    return probe;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "quillmast.history.debug=false");
    QCoreApplication app(argc, argv);
    int radios = 1000;
    // Fewer days and hours make a quicker, smaller database; the default is a full one.
    int summaryDays = int(kSummaryRetentionSeconds / 86400);
    int sampleHours = int(kFullResolutionSeconds / 3600);
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--radios"))
            radios = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--keep"))
            keep = args[i + 1];
        else if (args[i] == QStringLiteral("--summary-days"))
            summaryDays = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--sample-hours"))
            sampleHours = args[i + 1].toInt();
    }
    QTemporaryDir folder;
    const QString path = keep.isEmpty() ? folder.filePath(QStringLiteral("history.sqlite")) : keep;
    std::mt19937 random(7);
    auto opened = SqliteHistoryStore::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    SqliteHistoryStore &store = **opened;

    // 90 days of summaries up to the 48-hour line, an hour of the whole fleet per transaction.
    QElapsedTimer generation;
    generation.start();
    const HistoryTime fullFrom = kNow - HistoryTime(sampleHours) * 3600;
    for (HistoryTime hour = fullFrom - HistoryTime(summaryDays) * 86400; hour < fullFrom; hour += 3600) {
        std::vector<SqliteHistoryStore::RadioSummaries> rows;
        rows.reserve(static_cast<std::size_t>(radios));
        for (int r = 0; r < radios; ++r) {
            std::vector<HistoryPoint> points;
            for (HistoryTime at = hour; at < hour + 3600; at += kSummarySeconds) {
                const double base = 25 + r % 10 + 3 * std::sin(double(at) / 7200.0);
                const int stations = 1 + r % 3;
                points.push_back(HistoryPoint{at,
                                              true,
                                              20,
                                              20,
                                              {20, std::floor(base - 4), base, std::ceil(base + 3)},
                                              {20, double(stations), double(stations), double(stations)},
                                              {},
                                              {},
                                              {}});
            }
            rows.emplace_back(hostOf(r), std::move(points));
        }
        if (auto done = store.appendSummaries(rows); !done) {
            std::fprintf(stderr, "%s\n", qPrintable(done.error()));
            return 1;
        }
    }
    const double summariesSeconds = ms(generation) / 1000;
    // 48 hours of cycles, one batch each, as the recorder hands them over.
    Stats inserts;
    for (HistoryTime at = fullFrom; at < kNow; at += kCycle) {
        const HistoryBatch batch = cycleBatch(radios, at, random);
        QElapsedTimer t;
        t.start();
        if (auto done = store.append(batch); !done) {
            std::fprintf(stderr, "%s\n", qPrintable(done.error()));
            return 1;
        }
        inserts.values.push_back(ms(t));
        // The writer thins every 10 minutes, which also moves the recent cycles into place.
        if ((at - fullFrom) % 600 == 600 - kCycle) {
            for (bool more = true; more;) {
                const auto thinned = store.thin(at);
                more = thinned && thinned->more;
            }
        }
    }
    std::printf("generated %d radios: summaries %.0f s, samples %.0f s (insert of one cycle while filling: median %.1f "
                "ms, max %.1f ms)\n",
                radios, summariesSeconds, ms(generation) / 1000 - summariesSeconds, inserts.median(), inserts.max());

    {
        // A whole pass, so the one below starts afresh; also settles the file. Nothing is due at kNow.
        for (bool more = true; more;) {
            const auto checkpoint = store.thin(kNow);
            more = checkpoint && checkpoint->more;
        }
    }
    std::printf("database size: %.1f MB (%s)\n", double(databaseBytes(path)) / 1e6, qPrintable(path));

    // One cycle into the full database.
    Stats cycleInsert;
    for (int i = 1; i <= 40; ++i) {
        const HistoryBatch batch = cycleBatch(radios, kNow + i * kCycle, random);
        QElapsedTimer t;
        t.start();
        (void)store.append(batch);
        cycleInsert.values.push_back(ms(t));
    }
    std::printf("insert of one cycle (%d samples): median %.1f ms, max %.1f ms\n", radios, cycleInsert.median(),
                cycleInsert.max());

    // Reads of one radio, cold on a different radio each time.
    for (const auto &[label, span] :
         {std::pair{"1-hour", HistoryTime(3600)}, std::pair{"24-hour", HistoryTime(86400)},
          std::pair{"7-day", HistoryTime(7 * 86400)}, std::pair{"90-day", kSummaryRetentionSeconds}}) {
        Stats reads;
        std::size_t points = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            const auto series = store.read(hostOf((i * 37) % radios), kNow - span, kNow);
            reads.values.push_back(ms(t));
            points = series ? series->points.size() : 0;
        }
        std::printf("%s read of one radio: median %.1f ms, max %.1f ms (%zu points)\n", label, reads.median(),
                    reads.max(), points);
    }

    // A thinning pass an hour later: one hour of every radio's samples becomes summaries.
    // Inserts wait for at most the chunk in front of them: a cycle goes in after every chunk.
    const HistoryTime later = kNow + 3600;
    // Retention counts on the history's own newest time: the fleet reported an hour on.
    (void)store.append(cycleBatch(radios, later, random));
    Stats chunks;
    Stats interleaved;
    QElapsedTimer pass;
    pass.start();
    double thinningMs = 0;
    int chunkCount = 0;
    for (bool more = true; more; ++chunkCount) {
        QElapsedTimer t;
        t.start();
        const auto result = store.thin(later);
        chunks.values.push_back(ms(t));
        thinningMs += chunks.values.back();
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error()));
            return 1;
        }
        more = result->more;
        const HistoryBatch batch = cycleBatch(radios, later + chunkCount, random);
        QElapsedTimer i;
        i.start();
        (void)store.append(batch);
        interleaved.values.push_back(ms(i));
    }
    std::printf("thinning pass: %.0f ms in %d chunks (longest chunk, the longest an insert waits: %.0f ms); "
                "inserts between chunks: median %.1f ms, max %.1f ms\n",
                thinningMs, chunkCount, chunks.max(), interleaved.median(), interleaved.max());
    std::printf("database size after the pass: %.1f MB\n", double(databaseBytes(path)) / 1e6);
    opened->reset();

    // The GUI thread while the history thread writes a cycle every 250 ms and thins.
    {
        const LatenessProbe *idle = probeFor(10, {});
        History history(History::sqliteAt(path), [later] { return later + 7200; });
        // Made beforehand: the recorder gathers its samples a few at a time, not 1000 at once.
        std::vector<HistoryBatch> batches;
        for (int i = 0; i < 60; ++i)
            batches.push_back(cycleBatch(radios, later + 100 + i * kCycle, random));
        QTimer feeder;
        std::size_t next = 0;
        QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
            if (next < batches.size())
                history.append(batches[next++]);
        });
        const LatenessProbe *busy = probeFor(10, [&] {
            feeder.start(250);
            history.thin();
        });
        feeder.stop();
        std::printf("GUI lateness, idle: p99 %.2f ms, max %.2f ms; writer busy (a cycle every 250 ms, thinning): "
                    "p99 %.2f ms, max %.2f ms, GUI-thread CPU per tick max %.2f ms\n",
                    idle->percentile(0.99), idle->max(), busy->percentile(0.99), busy->max(), busy->cpuMax());
        delete idle;
        delete busy;
    }
    return 0;
}
