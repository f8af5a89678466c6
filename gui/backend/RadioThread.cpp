#include "RadioThread.h"

#include "ThreadStarter.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace VelkorGUI {

namespace {

// Qt cannot lower a normal-policy thread on Linux; the thread's nice value can.
void lowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
#endif
}

} // namespace

RadioThread::RadioThread(quint64 generation)
    : generation_(generation), thread_(std::make_unique<QThread>()), worker_(std::make_unique<Worker>())
{
    worker_->setStopFlag(&stopping);
    worker_->moveToThread(thread_.get());
    // Hundreds of radio threads must not crowd out the GUI thread.
    QObject::connect(thread_.get(), &QThread::started, worker_.get(), &lowerCurrentThreadPriority,
                     Qt::DirectConnection);
    // Started off the caller's (the GUI) thread; calls queued meanwhile wait in its queue.
    ThreadStarter::instance().start(thread_.get(), QThread::LowPriority);
}

RadioThread::~RadioThread()
{
    requestStop();
    if (!waitUntil(QDeadlineTimer(kSessionEndMs)))
        abandon();
    wait();
    // The thread has ended: the worker and its client are released here, on the GUI thread.
    worker_.reset();
    thread_.reset();
}

void RadioThread::requestStop()
{
    if (stopping.exchange(true, std::memory_order_acq_rel))
        return;
    // The last event the radio's thread runs, after every queued call has been dropped (and
    // the call in flight aborted): the session goes, then the thread.
    Worker *target = worker_.get();
    const std::atomic<bool> *cut = &abandoned;
    QMetaObject::invokeMethod(
        target,
        [target, cut] {
            target->endSession(cut);
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}

void RadioThread::abandon()
{
    abandoned.store(true, std::memory_order_release);
    // A thread not started yet would forget a quit: it is started first.
    ThreadStarter::instance().ensureStarted(thread_.get());
    thread_->quit();
}

void RadioThread::wait()
{
    ThreadStarter::instance().ensureStarted(thread_.get());
    thread_->wait();
}

bool RadioThread::waitUntil(QDeadlineTimer deadline)
{
    // A thread not started yet counts as ended to QThread::wait: it is started first.
    ThreadStarter::instance().ensureStarted(thread_.get());
    return thread_->wait(deadline);
}

bool RadioThread::isFinished() const
{
    // Queued for its start, it has not finished.
    return thread_->isFinished();
}

void RadioThread::whenFinished(QObject *context, std::function<void()> onFinished)
{
    // Emitted on the radio's thread as it ends; `onFinished` runs queued on the context's thread.
    QObject::connect(thread_.get(), &QThread::finished, context, std::move(onFinished), Qt::QueuedConnection);
}

} // namespace VelkorGUI
