#pragma once

#include "HttpTransport.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace Velkor::Http {

class TransportLoop;

// One POST on its way through the loop. The loop thread owns the easy handle and
// writes the outcome; the waiting caller (if any) reads it once `done` is set.
struct Request {
    using Clock = std::chrono::steady_clock;

    std::string url;
    std::string body;
    PostOptions options;
    bool waited = false;
    bool keyOnly = false; // connect, note the peer's key, send nothing
    std::string peerKey;  // loop thread, until `done`
    Clock::time_point submitted = Clock::now();
    // Raised by a waiting caller whose own deadline passed: the loop drops the request.
    std::atomic<bool> abandoned{false};

    // Loop thread only, until `done`.
    CURL *easy = nullptr;
    TransportLoop *loop = nullptr;
    bool queuedForSlot = false; // it had to wait: every handshake slot was busy
    Clock::time_point admitted{};
    bool connected = false;
    std::string answer;
    bool tooLarge = false;
    bool stoppedByFlag = false;
    bool slotWaitTimedOut = false; // its timeout ran out before it got a slot
    CURLcode code = CURLE_OK;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    bool stopRaised() const
    {
        return abandoned.load(std::memory_order_acquire) ||
               (options.stop != nullptr && options.stop->load(std::memory_order_acquire));
    }
    long remainingMs(Clock::time_point now) const
    {
        return options.timeoutMs - static_cast<long>(
                                       std::chrono::duration_cast<std::chrono::milliseconds>(now - submitted).count());
    }
    long slotWaitMs() const
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(admitted - submitted).count());
    }
};

// Sets a fresh easy handle up for the request: the request itself, its options, and
// what holds for every request (a new connection each time, no signals).
void configure(CURL *easy, Request &request, long timeoutMs);

} // namespace Velkor::Http
