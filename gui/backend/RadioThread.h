#pragma once

#include "Worker.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace VelkorGUI {

// One radio's thread with its worker: the only code that touches QThread. A stop
// drops every call still queued, aborts the device call in flight, ends the radio's
// session on the radio and then the thread; abandoning cuts that last call short. The
// destructor stops, gives the session a moment and then waits.
class RadioThread {
public:
    explicit RadioThread(quint64 generation);
    ~RadioThread();

    RadioThread(const RadioThread &) = delete;
    RadioThread &operator=(const RadioThread &) = delete;

    Worker *worker() const { return worker_.get(); }
    // Which of the radio's workers this is; results of an earlier one are stale.
    quint64 generation() const { return generation_; }

    // Runs `slot` later on the radio's thread with copies of the host and arguments,
    // unless the thread has been stopped by then.
    template <typename Slot, typename... Args> void queue(Slot slot, const QString &host, Args... args)
    {
        Worker *target = worker_.get();
        const std::atomic<bool> *stop = &stopping;
        QMetaObject::invokeMethod(
            target,
            [target, stop, slot, host, args...] {
                if (!stop->load(std::memory_order_acquire))
                    (target->*slot)(host, args...);
            },
            Qt::QueuedConnection);
    }

    // How long the destructor lets a stopped thread end its radio's session.
    static constexpr int kSessionEndMs = 1000;

    // Safe to call more than once; returns at once.
    void requestStop();
    // Cuts the session's end short: the thread ends at once.
    void abandon();
    void wait();
    // False when the thread still runs at the deadline.
    bool waitUntil(QDeadlineTimer deadline);
    bool isFinished() const;
    // `onFinished` runs on `context`'s thread once the thread has ended.
    void whenFinished(QObject *context, std::function<void()> onFinished);

private:
    quint64 generation_;
    std::atomic<bool> stopping{false};
    std::atomic<bool> abandoned{false};
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<Worker> worker_;
};

} // namespace VelkorGUI
