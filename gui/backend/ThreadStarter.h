#pragma once

#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace VelkorGUI {

// Starts the radios' threads on a thread of its own. Starting a thread costs its creator a
// few hundred microseconds of CPU (the clone, the stack's mapping), and far more while a
// thousand other threads fault pages in: a library of a thousand radios loaded at once
// spent that on the window's thread, slices of tens of milliseconds.
//
// One per process, never destroyed (a late caller must still find its mutex).
class ThreadStarter {
public:
    static ThreadStarter &instance();

    // Any thread: `thread` is started soon, on the starter's thread. It must stay alive
    // until ensureStarted(thread) has returned.
    void start(QThread *thread, QThread::Priority priority);
    // Any thread: once this returns, `thread` has been started (here, when the starter had
    // not got to it yet). Call before waiting for, quitting or destroying the thread.
    void ensureStarted(QThread *thread);

private:
    struct Entry {
        QThread *thread;
        QThread::Priority priority;
    };

    ThreadStarter();
    void run();

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable done;
    std::deque<Entry> waiting;
    QThread *starting = nullptr; // being started on the starter's thread right now
    bool usable = false;
    std::thread starter;
};

} // namespace VelkorGUI
