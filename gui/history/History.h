#pragma once

#include "HistoryWriter.h"

#include <QObject>

class QThread;

namespace VelkorGUI {

// The link history as the window sees it: every call returns at once; the storage work
// runs on the history thread and its answers come back as signals. GUI thread only.
class History : public QObject {
    Q_OBJECT

public:
    explicit History(HistoryStoreFactory factory, HistoryClock clock = {}, QObject *parent = nullptr,
                     qint64 bufferedSamples = HistoryWriter::kDefaultBufferedSamples);
    ~History() override;

    // history.sqlite in the per-user data folder.
    static QString defaultPath();
    static HistoryStoreFactory sqliteAt(const QString &path);

    HistoryTime now() const { return clock(); }
    void append(const HistoryBatch &batch);
    quint64 requestRange(const QString &host, HistoryTime from, HistoryTime to);
    quint64 exportCsv(const QString &host, const QString &path);
    void removeRadio(const QString &host);
    // Answered by radioRenamed.
    void renameRadio(const QString &from, const QString &to);
    void thin();
    // The store from now on (the embedded file or a shared server); takes over what waits.
    void setStore(HistoryStoreFactory factory);
    // Every radio's weakest-station SNR from `since` on, as far as the store knows more than
    // this program saw (a shared store); answered by recentSnrRead.
    quint64 requestRecentSnr(HistoryTime since);

signals:
    void started(const QString &error);
    void appended(int samples, int events);
    void rangeRead(quint64 request, const VelkorGUI::HistorySeries &series, const QString &error);
    void recentSnrRead(quint64 request, const VelkorGUI::SnrTrails &trails, const QString &error);
    void exportFinished(quint64 request, const QString &path, const QString &error);
    void radioRemoved(const QString &host);
    void radioRenamed(const QString &from, const QString &to, const QString &error);
    void thinned();
    void failed(const QString &error);
    void bufferingStarted(const QString &error);
    void bufferDrained(qint64 written, qint64 dropped);

    // To the history thread.
    void appendRequested(const VelkorGUI::HistoryBatch &batch);
    void readRequested(quint64 request, const QString &host, qint64 from, qint64 to);
    void recentSnrRequested(quint64 request, qint64 since);
    void exportRequested(quint64 request, const QString &host, const QString &path);
    void removeRequested(const QString &host);
    void renameRequested(const QString &from, const QString &to);
    void thinRequested();

private:
    HistoryClock clock;
    QThread *thread;
    HistoryWriter *writer; // lives on `thread`
    quint64 lastRequest = 0;
};

} // namespace VelkorGUI
