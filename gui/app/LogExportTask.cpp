#include "LogExportTask.h"

#include "LogExport.h"

#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace VelkorGUI {

LogExportTask::LogExportTask(QObject *parent) : QObject(parent)
{
}

LogExportTask::~LogExportTask()
{
    stopAndWait();
}

void LogExportTask::stopAndWait()
{
    if (!thread)
        return;
    if (stopRequested)
        stopRequested->store(true);
    thread->wait();
    thread.reset();
}

void LogExportTask::start(const QString &archivePath, const QStringList &files)
{
    if (running)
        return;
    stopAndWait(); // the previous thread has finished its work; let go of it
    running = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopRequested = stop;

    // The export thread packs the files; progress and the outcome go back as plain
    // values, queued to this object on the GUI thread (dropped if it is gone by then).
    thread.reset(QThread::create([this, archivePath, files, stop] {
#ifdef Q_OS_LINUX
        // QThread::LowPriority does nothing for a normal-policy thread on Linux; a nice
        // value does. Compressing hundreds of megabytes must not take the window's core.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
        int reported = -1;
        const auto progress = [this, stop, &reported](qint64 done, qint64 total) {
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent != reported) {
                reported = percent;
                QMetaObject::invokeMethod(
                    this, [this, percent] { emit progressed(percent); }, Qt::QueuedConnection);
            }
            return !stop->load();
        };
        const auto written = LogExport::writeArchive(archivePath, files, progress);
        const QString error = written ? QString() : written.error();
        QMetaObject::invokeMethod(
            this,
            [this, archivePath, error] {
                running = false;
                emit finished(archivePath, error);
            },
            Qt::QueuedConnection);
    }));
    thread->setObjectName(QStringLiteral("log-export"));
    thread->start();
}

} // namespace VelkorGUI
