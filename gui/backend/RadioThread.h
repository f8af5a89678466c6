#pragma once

#include "Worker.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace VelkorGUI {

// One radio's thread with its worker: the only code that touches QThread. A stop
// drops every call still queued, aborts the device call in flight and ends the
// thread; the destructor stops and then waits.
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

    // Safe to call more than once; returns at once.
    void requestStop();
    void wait();
    bool isFinished() const;
    // `onFinished` runs on `context`'s thread once the thread has ended.
    void whenFinished(QObject *context, std::function<void()> onFinished);

private:
    quint64 generation_;
    std::atomic<bool> stopping{false};
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<Worker> worker_;
};

} // namespace VelkorGUI
