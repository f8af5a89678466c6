/*
 * A single detached starter thread takes queued QThreads from `waiting` in order and starts each
 * one, with `mutex` guarding the queue and the `starting` marker. `done` tells ensureStarted when
 * such a start has ended. ensureStarted either waits out a start already under way or removes the
 * entry and starts the thread on the calling thread. If the starter thread cannot be created,
 * start runs on the caller at once.
 */
#include "ThreadStarter.h"

#include <algorithm>
#include <system_error>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace VelkorGUI {

ThreadStarter &ThreadStarter::instance()
{
    static ThreadStarter *const starter = new ThreadStarter;
    return *starter;
}

ThreadStarter::ThreadStarter()
{
    try {
        starter = std::thread([this] {
#ifdef Q_OS_LINUX
            pthread_setname_np(pthread_self(), "radio-starter");
            // A thread inherits its creator's nice value: the radios' threads begin below the
            // window's thread, as the transport's does, and lower themselves further.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
#endif
            run();
        });
        starter.detach();
        usable = true;
    } catch (const std::system_error &) {
        usable = false; // every start then happens on the caller's thread
    }
}

void ThreadStarter::start(QThread *thread, QThread::Priority priority)
{
    if (!usable) {
        thread->start(priority);
        return;
    }
    std::lock_guard lock(mutex);
    waiting.push_back({thread, priority});
    queued.notify_one();
}

void ThreadStarter::ensureStarted(QThread *thread)
{
    std::unique_lock lock(mutex);
    // Waits while the starter is inside this thread's start(); otherwise the entry would already
    // be gone from `waiting` and this would return before start() had returned.
    done.wait(lock, [&] { return starting != thread; });
    const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Entry &e) { return e.thread == thread; });
    if (it == waiting.end())
        return; // started already
    const Entry entry = *it;
    waiting.erase(it);
    lock.unlock();
    entry.thread->start(entry.priority);
}

void ThreadStarter::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        queued.wait(lock, [this] { return !waiting.empty(); });
        const Entry entry = waiting.front();
        waiting.pop_front();
        starting = entry.thread;
        // Unlocked for the start itself, which can take milliseconds, so that start and
        // ensureStarted for other threads do not stall behind it.
        lock.unlock();
        entry.thread->start(entry.priority);
        lock.lock();
        starting = nullptr;
        done.notify_all();
    }
}

} // namespace VelkorGUI
