#pragma once

#include "HandshakeLimiter.h"
#include "TransportRequest.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Velkor::Http {

// The one thread that carries every request of the process: a multi handle with all
// transfers in it, so hundreds of radios cost one thread's handshakes instead of
// hundreds of runnable threads fighting the GUI thread for two cores.
//
// It is driven by socket events (epoll and curl_multi_socket_action): a wake-up costs
// the sockets that are ready, not a poll of every socket and a walk over every
// transfer in flight, which grow with the number of radios.
//
// A loop is never destroyed: a late caller must still find its mutex.
class TransportLoop {
public:
    static constexpr int kLoopNice = 5;
    static constexpr int kMaxBusyHandshakes = 48;
    static constexpr std::chrono::milliseconds kQuietHandshake{250};

    TransportLoop(); // starts the thread; usable() tells whether it runs
    TransportLoop(const TransportLoop &) = delete;
    TransportLoop &operator=(const TransportLoop &) = delete;

    // Any thread. False when the loop is not running (it could not start, or the
    // process is exiting); the request was then not sent.
    bool submit(std::shared_ptr<Request> request);
    bool usable() const { return usable_; }

    // Any thread but the loop's, for the exit wait: refuse new requests, wait for the
    // ones in flight, stop every one still running, end the thread.
    void refuseNew();
    bool waitUntilIdle(std::chrono::milliseconds limit);
    void stopAll();
    void shutDown();

    // In a forked child, where the loop's thread did not come along: let go of the
    // descriptors without touching anything the parent's threads may have held.
    void forgetInForkedChild();

private:
    using Clock = std::chrono::steady_clock;

    void wake(); // with the mutex held, so the descriptor is still open
    bool watchWakeUps();
    void closeDescriptors();

    // Loop thread only from here on: libcurl calls these from inside the multi handle.
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *loop, void *watched);
    static int onTimer(CURLM *, long timeoutMs, void *loop);
    static int onConnected(void *request, char *, char *, int, int);

    void run();
    void handleEvent(int fd, std::uint32_t events, Clock::time_point now);
    CURLSH *shareFor(const std::string &url);
    void dropExpiredWaiting(Clock::time_point now);
    void admitWaiting(Clock::time_point now);
    void refuse(Request &request, CURLcode code, bool byFlag);
    void begin(std::shared_ptr<Request> request, long timeoutMs);
    void collectFinished();
    void dropStopped();
    void complete(CURL *easy, CURLcode code, bool byFlag);
    void notify(Request &request);

    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Request>> pending_;
    int outstanding_ = 0;
    bool usable_ = false;
    bool closing_ = false;
    bool quit_ = false;
    std::atomic<bool> stopping_{false};

    CURLM *multi_ = nullptr;
    int epoll_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;

    // Loop thread only.
    std::optional<Clock::time_point> timerDue_;
    HandshakeLimiter limiter_{kMaxBusyHandshakes, kQuietHandshake};
    std::deque<std::shared_ptr<Request>> waiting_;
    std::unordered_map<CURL *, std::shared_ptr<Request>> active_;
    std::unordered_map<curl_socket_t, CURL *> socketOwners_;
    std::unordered_map<std::string, CURLSH *> shares_;
};

} // namespace Velkor::Http
