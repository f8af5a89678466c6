/*
 * Owns the history store on the history thread and runs every request queued from History in
 * arrival order. Batches wait in a FIFO buffer capped in samples, and each append drains it unless
 * the store is away. When a write fails, check() tells an unreachable store from a refused batch.
 * An outage waits on a retry timer that doubles from one to fifteen seconds. A refused batch is
 * retried and then dropped. Thinning runs in chunks queued behind other work, and a pass counter
 * stops chunks meant for a store that reopen() replaced. start() has to run on the thread first,
 * because it creates the timers.
 */
#include "HistoryWriter.h"

#include "HistoryCsv.h"
#include "HistoryLog.h"

#include <QTimer>

#include <cstdlib>

namespace VelkorGUI {

namespace {

// Besides at start, after reopen and after an outage ends, retention runs every ten minutes.
constexpr int kThinIntervalMs = 10 * 60 * 1000;
// Drift and a slow event loop stay well below this.
constexpr qint64 kClockJumpSeconds = 120;
// Retry delays go 1, 2, 4, 8, then 15 s and stay there.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 15000;
// A batch the store refuses this often while it answers is dropped, so one bad batch
// cannot hold up the rest.
constexpr int kRefusalsBeforeDrop = 3;

// A failed or storeless read still answers with the host and range it was asked for.
HistorySeries emptySeries(const QString &host, qint64 from, qint64 to)
{
    HistorySeries series;
    series.host = host;
    series.from = from;
    series.to = to;
    return series;
}

// The buffer limit counts samples only, so a batch holding just events adds nothing.
qint64 sampleCount(const HistoryBatch &batch)
{
    return static_cast<qint64>(batch.samples.size());
}

} // namespace

// A limit of zero or less becomes 1.
HistoryWriter::HistoryWriter(HistoryStoreFactory factory, HistoryClock clock, qint64 bufferedSamples)
    : factory(std::move(factory)), clock(std::move(clock)), bufferLimit(std::max<qint64>(1, bufferedSamples))
{
}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::start()
{
    // The timers are created here, on the history thread, so they fire there. The constructor runs
    // before the writer moves.
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &HistoryWriter::drain);
    thinTimer = new QTimer(this);
    thinTimer->setInterval(kThinIntervalMs);
    connect(thinTimer, &QTimer::timeout, this, &HistoryWriter::thin);
    thinTimer->start();
    // Without a store, the first thinning waits for a later open.
    if (!openStore()) {
        retryLater();
        return;
    }
    // What aged while the program was closed.
    thin();
}

bool HistoryWriter::openStore()
{
    // Only the first failure of an outage is logged and reported through started(). Later failures
    // stay silent until a store opens.
    auto opened = factory();
    if (!opened) {
        if (!outage) {
            qCWarning(lcHistory).noquote() << "History not kept for now:" << opened.error();
            emit started(opened.error());
            startOutage(opened.error());
        }
        return false;
    }
    store = std::move(*opened);
    emit started(QString());
    return true;
}

void HistoryWriter::startOutage(const QString &error)
{
    // Repeated calls during one outage keep its counters and the retry delay already reached.
    if (std::exchange(outage, true))
        return;
    outageWritten = 0;
    outageDropped = 0;
    retryDelayMs = kFirstRetryMs;
    qCWarning(lcHistory).noquote() << "History store unavailable, batches wait in a buffer of up to" << bufferLimit
                                   << "samples:" << error;
    emit bufferingStarted(error);
}

void HistoryWriter::retryLater()
{
    // Before start() there is no timer. A running timer is not restarted, so the delay doubles
    // once per attempt.
    if (!retryTimer || retryTimer->isActive())
        return;
    retryTimer->start(retryDelayMs);
    retryDelayMs = std::min(retryDelayMs * 2, kLongestRetryMs);
}

void HistoryWriter::append(const HistoryBatch &batch)
{
    if (batch.empty())
        return;
    buffer.push_back(batch);
    bufferedSamples += sampleCount(batch);
    // The oldest go first: the newest say most about the fleet now.
    qint64 dropped = 0;
    // The batch just added is never dropped, even when it alone exceeds the limit. With a limit of
    // 1000 and buffered batches of 600 and 300, adding 500 makes 1400, so the 600 goes and 800
    // remain. Refusals counted against a dropped front batch are reset.
    while (bufferedSamples > bufferLimit && buffer.size() > 1) {
        dropped += sampleCount(buffer.front());
        bufferedSamples -= sampleCount(buffer.front());
        buffer.pop_front();
        refusals = 0;
    }
    if (dropped > 0) {
        outageDropped += dropped;
        qCWarning(lcHistory) << "History buffer full: dropped the" << dropped << "oldest samples," << outageDropped
                             << "since the store stopped answering";
    }
    // While the store is away only the retry timer tries it, so a slow connect never
    // holds every batch.
    if (!outage)
        drain();
}

void HistoryWriter::drain()
{
    // The store is opened lazily, which also retries after a failed open or reopen.
    if (!store && !openStore()) {
        retryLater();
        return;
    }
    while (!buffer.empty()) {
        const HistoryBatch &batch = buffer.front();
        const auto done = store->append(batch);
        if (!done) {
            // A refused batch on a store that still answers is a bad batch, not an outage.
            const auto reachable = store->check();
            if (!reachable) {
                startOutage(done.error());
                retryLater();
                return;
            }
            // The same front batch is tried again at once, for three attempts in all, then dropped
            // with failed().
            if (++refusals < kRefusalsBeforeDrop)
                continue;
            qCWarning(lcHistory).noquote() << "Batch not written:" << done.error();
            emit failed(done.error());
        } else {
            if (outage)
                outageWritten += sampleCount(batch);
            emit appended(static_cast<int>(batch.samples.size()), static_cast<int>(batch.events.size()));
        }
        refusals = 0;
        // `batch` refers to the front, so the count is taken before the pop. Both a success and a
        // drop reach this step.
        bufferedSamples -= sampleCount(buffer.front());
        buffer.pop_front();
    }
    // The outage ends only when the whole buffer is written. Thinning is skipped during an outage,
    // so it runs now unless start() has not created the timers.
    if (std::exchange(outage, false)) {
        qCInfo(lcHistory) << "History store answers again:" << outageWritten << "buffered samples written,"
                          << outageDropped << "dropped";
        emit bufferDrained(outageWritten, outageDropped);
        if (thinTimer && !thinning)
            thin();
    }
}

void HistoryWriter::finish()
{
    // With an empty buffer, the outage state and the retry timer are left as they are.
    if (buffer.empty())
        return;
    if (retryTimer)
        retryTimer->stop();
    // Clearing the outage makes drain() try the store immediately instead of waiting for the
    // stopped timer.
    outage = false; // one more attempt, now
    drain();
    if (!buffer.empty())
        qCWarning(lcHistory) << bufferedSamples << "buffered samples not written: the store did not answer";
}

void HistoryWriter::reopen(HistoryStoreFactory next)
{
    // The buffer holds what this program recorded: it goes to the store in use from now on.
    if (retryTimer)
        retryTimer->stop();
    // The buffer survives the swap, and bumping thinPass turns queued chunks of the old store into
    // no-ops.
    store.reset();
    thinning = false;
    ++thinPass;
    outage = false;
    refusals = 0;
    factory = std::move(next);
    if (!openStore()) {
        // The retry timer's drain() opens the store through the new factory.
        retryLater();
        return;
    }
    drain();
    thin();
}

void HistoryWriter::readRecentSnr(quint64 request, qint64 since)
{
    // Without a store, the answer still carries the request id with an error.
    if (!store) {
        emit recentSnrRead(request, {}, QStringLiteral("no history"));
        return;
    }
    auto trails = store->recentSnr(since);
    if (!trails) {
        qCWarning(lcHistory).noquote() << "Recent SNR not read:" << trails.error();
        emit recentSnrRead(request, {}, trails.error());
        return;
    }
    emit recentSnrRead(request, *trails, QString());
}

void HistoryWriter::read(quint64 request, const QString &host, qint64 from, qint64 to)
{
    if (!store) {
        emit rangeRead(request, emptySeries(host, from, to), QStringLiteral("no history"));
        return;
    }
    auto series = store->read(host, from, to);
    if (!series) {
        qCWarning(lcHistory).noquote() << "History not read:" << series.error();
        emit rangeRead(request, emptySeries(host, from, to), series.error());
        return;
    }
    emit rangeRead(request, *series, QString());
}

void HistoryWriter::exportCsv(quint64 request, const QString &host, const QString &path)
{
    if (!store) {
        emit exportFinished(request, path, QStringLiteral("no history"));
        return;
    }
    auto series = store->readAll(host);
    if (!series) {
        emit exportFinished(request, path, series.error());
        return;
    }
    // readAll gives the radio's whole history to export, and the CSV writer replaces the file only
    // on success.
    const auto written = writeHistoryCsv(*series, path);
    emit exportFinished(request, path, written ? QString() : written.error());
}

void HistoryWriter::removeRadio(const QString &host)
{
    // Without a store, the removal is skipped and no radioRemoved follows.
    if (!store)
        return;
    if (auto done = store->removeRadio(host); !done) {
        qCWarning(lcHistory).noquote() << "History of" << host << "not removed:" << done.error();
        emit failed(done.error());
        return;
    }
    emit radioRemoved(host);
}

void HistoryWriter::renameRadio(const QString &from, const QString &to)
{
    if (!store) {
        emit radioRenamed(from, to, QStringLiteral("the history is not open"));
        return;
    }
    const auto done = store->renameRadio(from, to);
    if (!done)
        qCWarning(lcHistory).noquote() << "History of" << from << "not moved to" << to << ":" << done.error();
    emit radioRenamed(from, to, done ? QString() : done.error());
}

void HistoryWriter::thin()
{
    // One pass at a time. A pass is skipped without a store or during an outage.
    if (!store || thinning || outage)
        return;
    thinning = true;
    noticeClockJump(clock());
    thinChunk();
}

void HistoryWriter::noticeClockJump(HistoryTime now)
{
    if (sinceLastPass.isValid()) {
        // The expected time is the last pass's time plus the monotonic seconds since then. If the
        // last pass ran at 1000 and 600 s have passed, a clock reading 2000 is 400 s ahead and
        // gets a warning, while 1700 is within 120 s and does not. This only logs.
        const qint64 jump = now - (lastPassAt + sinceLastPass.elapsed() / 1000);
        if (std::abs(jump) > kClockJumpSeconds)
            qCWarning(lcHistory).noquote()
                << QStringLiteral("The clock jumped %1 by %2 s since the last thinning; the history's retention "
                                  "counts on its own newest time")
                       .arg(jump > 0 ? QStringLiteral("ahead") : QStringLiteral("back"))
                       .arg(std::abs(jump));
    }
    lastPassAt = now;
    sinceLastPass.start();
}

void HistoryWriter::thinChunk()
{
    // Each chunk reads the clock again, and a failed chunk ends the pass.
    const auto result = store->thin(clock());
    if (!result) {
        qCWarning(lcHistory).noquote() << "Thinning stopped:" << result.error();
        thinning = false;
        emit failed(result.error());
        return;
    }
    if (result->more) {
        // Queued behind whatever batches and reads arrived meanwhile; a store opened since
        // starts a pass of its own.
        QMetaObject::invokeMethod(
            this,
            [this, pass = thinPass] {
                // A chunk queued before reopen() sees a different pass and does nothing.
                if (pass == thinPass && store)
                    thinChunk();
            },
            Qt::QueuedConnection);
        return;
    }
    thinning = false;
    emit thinned();
}

} // namespace VelkorGUI
