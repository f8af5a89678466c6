#pragma once

#include "HistoryStore.h"

#include <QElapsedTimer>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>

class QTimer;

namespace VelkorGUI {

using HistoryStoreFactory = std::function<std::expected<std::unique_ptr<HistoryStore>, QString>()>;
using HistoryClock = std::function<HistoryTime()>;

// Owns the store on the history thread: writes the batches, answers the reads, exports,
// and thins in chunks between them. Every slot runs on the history thread.
//
// A store that cannot be reached (a database server down, a connection lost) never
// loses what the refreshes recorded at once: batches wait in a bounded buffer, the
// oldest dropped first with a counted warning, and are written in order when the
// store answers again. A batch the store refuses while it answers is dropped.
class HistoryWriter : public QObject {
    Q_OBJECT

public:
    // About 15 minutes of a 2000-radio fleet at a 15-second cycle, some 20 MB.
    static constexpr qint64 kDefaultBufferedSamples = 120'000;

    HistoryWriter(HistoryStoreFactory factory, HistoryClock clock, qint64 bufferedSamples = kDefaultBufferedSamples);
    ~HistoryWriter() override;

    // Closes the store and opens the one `next` makes; what waits in the buffer goes there.
    // On the history thread, like the slots.
    void reopen(HistoryStoreFactory next);

public slots:
    void start();
    void append(const VelkorGUI::HistoryBatch &batch);
    void read(quint64 request, const QString &host, qint64 from, qint64 to);
    void exportCsv(quint64 request, const QString &host, const QString &path);
    void removeRadio(const QString &host);
    void renameRadio(const QString &from, const QString &to);
    // A full retention pass, one chunk per event-loop turn so that batches get in between.
    void thin();
    // One last attempt at what is buffered, before the thread ends.
    void finish();
    void readRecentSnr(quint64 request, qint64 since);

signals:
    void started(const QString &error);
    void appended(int samples, int events);
    void rangeRead(quint64 request, const VelkorGUI::HistorySeries &series, const QString &error);
    void recentSnrRead(quint64 request, const VelkorGUI::SnrTrails &trails, const QString &error);
    void exportFinished(quint64 request, const QString &path, const QString &error);
    void radioRemoved(const QString &host);
    // `error` is empty when the history moved.
    void radioRenamed(const QString &from, const QString &to, const QString &error);
    void thinned();
    void failed(const QString &error);
    // The store stopped answering: batches wait in the buffer from now on.
    void bufferingStarted(const QString &error);
    // Everything buffered is written; `dropped` samples did not fit meanwhile.
    void bufferDrained(qint64 written, qint64 dropped);

private:
    void thinChunk();
    // Logs a wall clock that moved otherwise than the time that passed since the last pass.
    void noticeClockJump(HistoryTime now);
    bool openStore();
    void drain();
    void retryLater();
    void startOutage(const QString &error);

    HistoryStoreFactory factory;
    HistoryClock clock;
    std::unique_ptr<HistoryStore> store;
    QTimer *thinTimer = nullptr;
    QTimer *retryTimer = nullptr;
    bool thinning = false;
    int thinPass = 0; // a chunk queued for an earlier pass (or store) does not go on
    QElapsedTimer sinceLastPass;
    HistoryTime lastPassAt = 0;

    std::deque<HistoryBatch> buffer;
    qint64 bufferLimit;
    qint64 bufferedSamples = 0;
    bool outage = false;
    int retryDelayMs = 0;
    int refusals = 0;         // of the batch at the front
    qint64 outageWritten = 0; // samples written from the buffer since the outage began
    qint64 outageDropped = 0;
};

} // namespace VelkorGUI
