#pragma once

#include "HistoryStore.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace VelkorGUI {

using HistoryStoreFactory = std::function<std::expected<std::unique_ptr<HistoryStore>, QString>()>;
using HistoryClock = std::function<HistoryTime()>;

// Owns the store on the history thread: writes the batches, answers the reads, exports,
// and thins in chunks between them. Every slot runs on the history thread.
class HistoryWriter : public QObject {
    Q_OBJECT

public:
    HistoryWriter(HistoryStoreFactory factory, HistoryClock clock);
    ~HistoryWriter() override;

public slots:
    void start();
    void append(const VelkorGUI::HistoryBatch &batch);
    void read(quint64 request, const QString &host, qint64 from, qint64 to);
    void exportCsv(quint64 request, const QString &host, const QString &path);
    void removeRadio(const QString &host);
    // A full retention pass, one chunk per event-loop turn so that batches get in between.
    void thin();

signals:
    void started(const QString &error);
    void appended(int samples, int events);
    void rangeRead(quint64 request, const VelkorGUI::HistorySeries &series, const QString &error);
    void exportFinished(quint64 request, const QString &path, const QString &error);
    void radioRemoved(const QString &host);
    void thinned();
    void failed(const QString &error);

private:
    void thinChunk();
    // Logs a wall clock that moved otherwise than the time that passed since the last pass.
    void noticeClockJump(HistoryTime now);

    HistoryStoreFactory factory;
    HistoryClock clock;
    std::unique_ptr<HistoryStore> store;
    QTimer *thinTimer = nullptr;
    bool thinning = false;
    QElapsedTimer sinceLastPass;
    HistoryTime lastPassAt = 0;
};

} // namespace VelkorGUI
