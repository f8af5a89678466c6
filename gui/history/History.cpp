#include "History.h"

#include "SqliteHistoryStore.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QThread>

namespace VelkorGUI {

History::History(HistoryStoreFactory factory, HistoryClock clock, QObject *parent, qint64 bufferedSamples)
    : QObject(parent), clock(std::move(clock)), thread(new QThread(this))
{
    registerHistoryMetaTypes();
    if (!this->clock)
        this->clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    thread->setObjectName(QStringLiteral("history"));
    writer = new HistoryWriter(std::move(factory), this->clock, bufferedSamples);
    writer->moveToThread(thread);
    connect(thread, &QThread::finished, writer, &QObject::deleteLater);

    // Requests queued to the writer, which runs them on the history thread in order.
    connect(thread, &QThread::started, writer, &HistoryWriter::start);
    connect(this, &History::appendRequested, writer, &HistoryWriter::append);
    connect(this, &History::readRequested, writer, &HistoryWriter::read);
    connect(this, &History::recentSnrRequested, writer, &HistoryWriter::readRecentSnr);
    connect(this, &History::exportRequested, writer, &HistoryWriter::exportCsv);
    connect(this, &History::removeRequested, writer, &HistoryWriter::removeRadio);
    connect(this, &History::renameRequested, writer, &HistoryWriter::renameRadio);
    connect(this, &History::thinRequested, writer, &HistoryWriter::thin);
    // Answers queued back to this object, on the GUI thread.
    connect(writer, &HistoryWriter::started, this, &History::started);
    connect(writer, &HistoryWriter::appended, this, &History::appended);
    connect(writer, &HistoryWriter::rangeRead, this, &History::rangeRead);
    connect(writer, &HistoryWriter::recentSnrRead, this, &History::recentSnrRead);
    connect(writer, &HistoryWriter::exportFinished, this, &History::exportFinished);
    connect(writer, &HistoryWriter::radioRemoved, this, &History::radioRemoved);
    connect(writer, &HistoryWriter::radioRenamed, this, &History::radioRenamed);
    connect(writer, &HistoryWriter::thinned, this, &History::thinned);
    connect(writer, &HistoryWriter::failed, this, &History::failed);
    connect(writer, &HistoryWriter::bufferingStarted, this, &History::bufferingStarted);
    connect(writer, &HistoryWriter::bufferDrained, this, &History::bufferDrained);
    thread->start(QThread::LowPriority);
}

History::~History()
{
    // Stops after the batches already queued, so closing the window loses none; what a
    // store that stopped answering left in the buffer gets one more attempt.
    QMetaObject::invokeMethod(
        writer,
        [writer = writer] {
            writer->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread->wait();
}

QString History::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/history.sqlite");
}

HistoryStoreFactory History::sqliteAt(const QString &path)
{
    return [path]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
        auto store = SqliteHistoryStore::open(path);
        if (!store)
            return std::unexpected(store.error());
        return std::unique_ptr<HistoryStore>(std::move(*store));
    };
}

void History::append(const HistoryBatch &batch)
{
    if (!batch.empty())
        emit appendRequested(batch);
}

quint64 History::requestRange(const QString &host, HistoryTime from, HistoryTime to)
{
    emit readRequested(++lastRequest, host, from, to);
    return lastRequest;
}

quint64 History::exportCsv(const QString &host, const QString &path)
{
    emit exportRequested(++lastRequest, host, path);
    return lastRequest;
}

void History::removeRadio(const QString &host)
{
    emit removeRequested(host);
}

void History::renameRadio(const QString &from, const QString &to)
{
    emit renameRequested(from, to);
}

void History::thin()
{
    emit thinRequested();
}

void History::setStore(HistoryStoreFactory factory)
{
    // Runs on the history thread, after the requests queued before it: the batches already
    // handed over go to the store they were meant for while it answers.
    QMetaObject::invokeMethod(
        writer, [writer = writer, factory = std::move(factory)] { writer->reopen(factory); }, Qt::QueuedConnection);
}

quint64 History::requestRecentSnr(HistoryTime since)
{
    emit recentSnrRequested(++lastRequest, since);
    return lastRequest;
}

} // namespace VelkorGUI
