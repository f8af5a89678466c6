#include "HistoryWriter.h"

#include "HistoryCsv.h"
#include "HistoryLog.h"

#include <QTimer>

#include <cstdlib>

namespace VelkorGUI {

namespace {

constexpr int kThinIntervalMs = 10 * 60 * 1000;
// Drift and a slow event loop stay well below this.
constexpr qint64 kClockJumpSeconds = 120;

HistorySeries emptySeries(const QString &host, qint64 from, qint64 to)
{
    HistorySeries series;
    series.host = host;
    series.from = from;
    series.to = to;
    return series;
}

} // namespace

HistoryWriter::HistoryWriter(HistoryStoreFactory factory, HistoryClock clock)
    : factory(std::move(factory)), clock(std::move(clock))
{
}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::start()
{
    auto opened = factory();
    if (!opened) {
        qCWarning(lcHistory).noquote() << "History not kept:" << opened.error();
        emit started(opened.error());
        return;
    }
    store = std::move(*opened);
    thinTimer = new QTimer(this);
    thinTimer->setInterval(kThinIntervalMs);
    connect(thinTimer, &QTimer::timeout, this, &HistoryWriter::thin);
    thinTimer->start();
    emit started(QString());
    // What aged while the program was closed.
    thin();
}

void HistoryWriter::append(const HistoryBatch &batch)
{
    if (!store)
        return;
    if (auto done = store->append(batch); !done) {
        qCWarning(lcHistory).noquote() << "Batch not written:" << done.error();
        emit failed(done.error());
        return;
    }
    emit appended(static_cast<int>(batch.samples.size()), static_cast<int>(batch.events.size()));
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
    const auto written = writeHistoryCsv(*series, path);
    emit exportFinished(request, path, written ? QString() : written.error());
}

void HistoryWriter::removeRadio(const QString &host)
{
    if (!store)
        return;
    if (auto done = store->removeRadio(host); !done) {
        qCWarning(lcHistory).noquote() << "History of" << host << "not removed:" << done.error();
        emit failed(done.error());
        return;
    }
    emit radioRemoved(host);
}

void HistoryWriter::thin()
{
    if (!store || thinning)
        return;
    thinning = true;
    noticeClockJump(clock());
    thinChunk();
}

void HistoryWriter::noticeClockJump(HistoryTime now)
{
    if (sinceLastPass.isValid()) {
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
    const auto result = store->thin(clock());
    if (!result) {
        qCWarning(lcHistory).noquote() << "Thinning stopped:" << result.error();
        thinning = false;
        emit failed(result.error());
        return;
    }
    if (result->more) {
        // Queued behind whatever batches and reads arrived meanwhile.
        QMetaObject::invokeMethod(this, &HistoryWriter::thinChunk, Qt::QueuedConnection);
        return;
    }
    thinning = false;
    emit thinned();
}

} // namespace VelkorGUI
