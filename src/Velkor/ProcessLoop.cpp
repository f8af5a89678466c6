#include "ProcessLoop.h"

#include "TransportLoop.h"

#include <pthread.h>

#include <chrono>
#include <mutex>

namespace Velkor::Http {

namespace {

using namespace std::chrono_literals;

// Held across a fork, so the child finds `current` consistent and the mutex free.
std::mutex currentMutex;
TransportLoop *current = nullptr;

void lockBeforeFork()
{
    currentMutex.lock();
}

void unlockInParent()
{
    currentMutex.unlock();
}

void forgetInChild()
{
    if (current != nullptr)
        current->forgetInForkedChild(); // and left allocated: its thread never comes back
    current = nullptr;
    currentMutex.unlock();
}

// A static made after the TLS library registered its own exit handler, so it runs
// first and no transfer is inside the TLS library when that is torn down.
struct ExitWait {
    ~ExitWait()
    {
        TransportLoop *loop = nullptr;
        {
            std::lock_guard lock(currentMutex);
            loop = current;
        }
        if (loop == nullptr || !loop->usable())
            return;
        loop->refuseNew();
        if (!loop->waitUntilIdle(std::chrono::milliseconds(PostOptions{}.timeoutMs) + 1s)) {
            loop->stopAll();
            loop->waitUntilIdle(2s);
        }
        loop->shutDown();
    }
};

} // namespace

TransportLoop &processLoop()
{
    static const bool forkHandled = pthread_atfork(&lockBeforeFork, &unlockInParent, &forgetInChild) == 0;
    static const ExitWait exitWait;
    (void)forkHandled;
    std::lock_guard lock(currentMutex);
    if (current == nullptr)
        current = new TransportLoop; // never deleted: a late caller must still find it
    return *current;
}

} // namespace Velkor::Http
