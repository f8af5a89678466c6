#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

namespace VelkorGUI {

// Packs the log files into an archive on a thread of its own, so that a large log
// folder never stalls the window. One export at a time; destroying the task stops a
// running export and waits for its thread.
class LogExportTask : public QObject {
    Q_OBJECT

public:
    explicit LogExportTask(QObject *parent = nullptr);
    ~LogExportTask() override;

    bool isRunning() const { return running; }
    // Ignored while an export runs.
    void start(const QString &archivePath, const QStringList &files);

signals:
    void progressed(int percent);
    // `error` is empty on success; otherwise it is meant for the log.
    void finished(const QString &archivePath, const QString &error);

private:
    void stopAndWait();

    std::unique_ptr<QThread> thread;
    std::shared_ptr<std::atomic<bool>> stopRequested;
    bool running = false;
};

} // namespace VelkorGUI
