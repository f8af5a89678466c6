#include "HttpTransport.h"

#include "PeerKey.h"

#include <curl/curl.h>

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Velkor::Http {

namespace {

void ensureGlobalInit()
{
    // curl_global_init is not thread-safe and must run before the first handle.
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class Loop;

// One POST on its way through the loop. The loop thread owns the easy handle and
// writes the outcome; the waiting caller (if any) reads it once `done` is set.
struct Request {
    std::string url;
    std::string body;
    PostOptions options;
    bool waited = false;
    bool keyOnly = false; // connect, note the peer's key, send nothing
    std::string peerKey;
    std::chrono::steady_clock::time_point submitted = std::chrono::steady_clock::now();

    CURL *easy = nullptr;
    Loop *loop = nullptr;
    bool connected = false;
    std::string answer;
    bool tooLarge = false;
    bool stoppedByFlag = false;
    CURLcode code = CURLE_OK;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    bool stopRaised() const { return options.stop != nullptr && options.stop->load(std::memory_order_acquire); }
};

std::size_t appendBody(char *data, std::size_t size, std::size_t count, void *userdata)
{
    auto *request = static_cast<Request *>(userdata);
    const std::size_t bytes = size * count;
    if (bytes > request->options.maxBodyBytes - request->answer.size()) {
        request->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    request->answer.append(data, bytes);
    return bytes;
}

std::unexpected<TransportError> stoppedError()
{
    return std::unexpected(TransportError{curlCodeName(CURLE_ABORTED_BY_CALLBACK), "Request stopped"});
}

std::unexpected<TransportError> initError()
{
    return std::unexpected(TransportError{"FAILED_INIT", curl_easy_strerror(CURLE_FAILED_INIT)});
}

// The one thread that carries every request of the process: a multi handle with all
// transfers in it, so hundreds of radios cost one thread's handshakes instead of
// hundreds of runnable threads fighting the GUI thread for two cores.
//
// It is driven by socket events (epoll and curl_multi_socket_action): a wake-up costs
// the sockets that are ready, not a poll of every socket and a walk over every
// transfer in flight, which grow with the number of radios.
//
// The loop is never destroyed: a late caller must still find its mutex. Its exit wait
// is a static created after the TLS library registered its own exit handler, so it
// runs first and no transfer is inside the TLS library when that is torn down.
class Loop {
public:
    static constexpr int kLoopNice = 5;

    static Loop &instance()
    {
        static Loop *const loop = new Loop;
        static const ExitWait exitWait{*loop};
        return *loop;
    }

    // Any thread. False when the loop is not running (it could not start, or the
    // process is exiting); the request was then not sent.
    bool submit(std::shared_ptr<Request> request)
    {
        {
            std::lock_guard lock(mutex);
            if (!usable || closing)
                return false;
            pending.push_back(std::move(request));
            ++outstanding;
            wake(); // under the lock: the exit closes the wake-up descriptor under it
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;

    struct ExitWait {
        Loop &loop;
        ~ExitWait() { loop.finishAtExit(); }
    };

    Loop()
    {
        multi = curl_multi_init();
        epoll = epoll_create1(EPOLL_CLOEXEC);
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (multi == nullptr || epoll < 0 || wakeFd < 0 || !watchWakeUps()) {
            if (multi != nullptr)
                curl_multi_cleanup(multi);
            closeDescriptors();
            return;
        }
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Loop::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Loop::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        try {
            thread = std::thread([this] {
                // Named so a profile or /proc shows the network's share of the process.
                pthread_setname_np(pthread_self(), "velkor-net");
                // Handshakes for hundreds of radios can keep this thread busy for
                // seconds; a slightly lower priority lets the window's thread in at
                // once whenever it wakes, and the fewer preemptions finish the burst
                // sooner too (measured with the fleet benchmark).
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLoopNice);
                run();
            });
            usable = true;
        } catch (const std::system_error &) {
            curl_multi_cleanup(multi);
            closeDescriptors();
        }
    }

    // Requests in flight get their full timeout to be delivered; any still running
    // then is stopped. New requests are refused from the start of the wait.
    void finishAtExit()
    {
        if (!usable)
            return;
        std::unique_lock lock(mutex);
        closing = true;
        if (!idle.wait_for(lock, std::chrono::milliseconds(6000), [this] { return outstanding == 0; })) {
            stopping.store(true, std::memory_order_release);
            wake();
            idle.wait_for(lock, std::chrono::milliseconds(2000), [this] { return outstanding == 0; });
        }
        quit = true;
        wake();
        lock.unlock();
        thread.join();
        lock.lock();
        closeDescriptors();
    }

    // With the mutex held, so the descriptor is still open.
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
    }

    bool watchWakeUps()
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wakeFd;
        return epoll_ctl(epoll, EPOLL_CTL_ADD, wakeFd, &event) == 0;
    }

    void closeDescriptors()
    {
        if (wakeFd >= 0)
            close(wakeFd);
        if (epoll >= 0)
            close(epoll);
        wakeFd = epoll = -1;
    }

    // Loop thread only from here on: libcurl calls these from inside the multi handle.
    static int onSocket(CURL *, curl_socket_t socket, int what, void *loop, void *watched)
    {
        auto *self = static_cast<Loop *>(loop);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(self->epoll, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        if ((what & CURL_POLL_IN) != 0)
            event.events |= EPOLLIN;
        if ((what & CURL_POLL_OUT) != 0)
            event.events |= EPOLLOUT;
        event.data.fd = socket;
        // libcurl keeps a mark on each socket for us: set once the socket is in the epoll set.
        if (watched != nullptr)
            return epoll_ctl(self->epoll, EPOLL_CTL_MOD, socket, &event) == 0 ? 0 : -1;
        if (epoll_ctl(self->epoll, EPOLL_CTL_ADD, socket, &event) != 0)
            return -1;
        curl_multi_assign(self->multi, socket, self);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *loop)
    {
        auto *self = static_cast<Loop *>(loop);
        self->timerDue =
            timeoutMs < 0 ? std::optional<Clock::time_point>{} : Clock::now() + std::chrono::milliseconds(timeoutMs);
        return 0;
    }

    // Called once the connection, TLS included, is up and before the request is sent.
    static int onConnected(void *userdata, char *, char *, int, int)
    {
        auto *request = static_cast<Request *>(userdata);
        if (!request->connected) {
            request->connected = true;
            --request->loop->handshakes;
        }
        if (request->keyOnly) {
            request->peerKey = peerPublicKeyPin(request->easy);
            return CURL_PREREQFUNC_ABORT;
        }
        return CURL_PREREQFUNC_OK;
    }

    void run()
    {
        auto nextStopCheck = Clock::now();
        std::array<epoll_event, 64> events{};
        for (;;) {
            std::vector<std::shared_ptr<Request>> incoming;
            bool quitting = false;
            {
                std::lock_guard lock(mutex);
                incoming.swap(pending);
                quitting = quit;
            }
            for (auto &request : incoming)
                waiting.push_back(std::move(request));
            if (quitting)
                break;

            // Stop flags and slot timeouts have no wake-up of their own: look at them
            // every kStopCheckMs while anything is in flight.
            auto now = Clock::now();
            if (now >= nextStopCheck) {
                dropStopped();
                dropExpiredWaiting(now);
                nextStopCheck = now + std::chrono::milliseconds(kStopCheckMs);
            }
            admitWaiting(now);

            now = Clock::now(); // a transfer just begun may want its first step at once
            const bool busy = !active.empty() || !waiting.empty();
            auto until = now + std::chrono::milliseconds(busy ? kStopCheckMs : 1000);
            if (busy)
                until = std::min(until, nextStopCheck);
            if (timerDue)
                until = std::min(until, *timerDue);
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            const int ready = epoll_wait(epoll, events.data(), int(events.size()), int(std::max<long>(waitMs, 0)));

            int running = 0;
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wakeFd) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const auto drained = read(wakeFd, &count, sizeof count);
                    continue;
                }
                int mask = 0;
                if ((events[i].events & EPOLLIN) != 0)
                    mask |= CURL_CSELECT_IN;
                if ((events[i].events & EPOLLOUT) != 0)
                    mask |= CURL_CSELECT_OUT;
                if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0)
                    mask |= CURL_CSELECT_ERR;
                curl_multi_socket_action(multi, fd, mask, &running);
            }
            if (timerDue && Clock::now() >= *timerDue) {
                timerDue.reset(); // libcurl sets the next one from inside the call
                curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
            }
            collectFinished();
        }
        for (auto &request : waiting)
            refuse(*request, CURLE_ABORTED_BY_CALLBACK, true);
        waiting.clear();
        while (!active.empty())
            complete(active.begin()->first, CURLE_ABORTED_BY_CALLBACK, true);
        for (auto &[url, share] : shares)
            curl_share_cleanup(share);
        shares.clear();
        curl_multi_cleanup(multi);
    }

    // Sessions are remembered per radio, so a radio's next connection can resume its
    // TLS session: a shorter handshake on both ends, still a new connection.
    // Only the loop thread touches a share, so it needs no lock functions.
    CURLSH *shareFor(const std::string &url)
    {
        auto found = shares.find(url);
        if (found != shares.end())
            return found->second;
        CURLSH *share = curl_share_init();
        if (share == nullptr)
            return nullptr;
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        shares.emplace(url, share);
        return share;
    }

    // Handshakes are CPU work on this thread: hundreds begun at once all progress
    // slowly and all miss their timeout together. Started a few dozen at a time, each
    // completes quickly; a request waiting here spends its own timeout, so the caller's
    // bound stays the same. Only handshakes count: a slow radio's answer holds no slot.
    static constexpr int kMaxHandshakes = 48;

    void dropExpiredWaiting(Clock::time_point now)
    {
        const bool all = stopping.load(std::memory_order_acquire);
        for (auto it = waiting.begin(); it != waiting.end();) {
            Request &request = **it;
            if (all || request.stopRaised())
                refuse(request, CURLE_ABORTED_BY_CALLBACK, true);
            else if (remainingMs(request, now) <= 0)
                refuse(request, CURLE_OPERATION_TIMEDOUT, false);
            else {
                ++it;
                continue;
            }
            it = waiting.erase(it);
        }
    }

    void admitWaiting(Clock::time_point now)
    {
        while (handshakes < kMaxHandshakes && !waiting.empty()) {
            std::shared_ptr<Request> request = std::move(waiting.front());
            waiting.pop_front();
            if (const long remaining = remainingMs(*request, now); remaining > 0)
                begin(std::move(request), remaining);
            else
                refuse(*request, CURLE_OPERATION_TIMEDOUT, false);
        }
    }

    static long remainingMs(const Request &request, Clock::time_point now)
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - request.submitted).count();
        return request.options.timeoutMs - static_cast<long>(spent);
    }

    void refuse(Request &request, CURLcode code, bool byFlag)
    {
        request.code = code;
        request.stoppedByFlag = byFlag;
        if (code == CURLE_OPERATION_TIMEDOUT)
            std::snprintf(request.errorBuffer, sizeof request.errorBuffer,
                          "Operation timed out after %ld milliseconds waiting for a connection slot",
                          request.options.timeoutMs);
        notify(request);
    }

    void begin(std::shared_ptr<Request> request, long timeoutMs)
    {
        CURL *h = curl_easy_init();
        if (h == nullptr) {
            request->code = CURLE_FAILED_INIT;
            notify(*request);
            return;
        }
        request->easy = h;
        request->loop = this;
        curl_easy_setopt(h, CURLOPT_URL, request->url.c_str());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request->body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request->options.verifyPeer ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request->options.verifyHost ? 2L : 0L);
        if (!request->options.pinnedPublicKey.empty())
            curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, request->options.pinnedPublicKey.c_str());
        // Every request is its own connection: the multi handle's connection cache
        // must neither hand out an open one nor keep this one afterwards.
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, request.get());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request->errorBuffer);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Loop::onConnected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, request.get());
        if (CURLSH *share = shareFor(request->url))
            curl_easy_setopt(h, CURLOPT_SHARE, share);
        ++handshakes;
        if (curl_multi_add_handle(multi, h) != CURLM_OK) {
            --handshakes;
            curl_easy_cleanup(h);
            request->easy = nullptr;
            request->code = CURLE_FAILED_INIT;
            notify(*request);
            return;
        }
        active.emplace(h, std::move(request));
    }

    void collectFinished()
    {
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE)
                complete(message->easy_handle, message->data.result, false);
    }

    // A raised flag ends its request at once: the handle leaves the multi handle, so
    // nothing more is sent or read for it.
    void dropStopped()
    {
        const bool all = stopping.load(std::memory_order_acquire);
        std::vector<CURL *> stopped;
        for (const auto &[easy, request] : active)
            if (all || request->stopRaised())
                stopped.push_back(easy);
        for (CURL *easy : stopped)
            complete(easy, CURLE_ABORTED_BY_CALLBACK, true);
    }

    void complete(CURL *easy, CURLcode code, bool byFlag)
    {
        auto found = active.find(easy);
        if (found == active.end())
            return;
        std::shared_ptr<Request> request = std::move(found->second);
        active.erase(found);
        if (!request->connected)
            --handshakes;
        curl_multi_remove_handle(multi, easy);
        // The share must not be set on a handle that is cleaned up after it; shares
        // live until the loop ends, after every handle.
        curl_easy_cleanup(easy);
        request->easy = nullptr;
        request->code = code;
        request->stoppedByFlag = byFlag;
        notify(*request);
    }

    void notify(Request &request)
    {
        if (request.waited) {
            std::lock_guard lock(request.mutex);
            request.done = true;
            request.finished.notify_all();
        }
        std::lock_guard lock(mutex);
        --outstanding;
        idle.notify_all();
    }

    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::shared_ptr<Request>> pending;
    int outstanding = 0;
    bool usable = false;
    bool closing = false;
    bool quit = false;
    std::atomic<bool> stopping{false};

    CURLM *multi = nullptr;
    int epoll = -1;
    int wakeFd = -1;
    std::thread thread;
    std::optional<Clock::time_point> timerDue;
    int handshakes = 0; // transfers begun whose connection is not up yet
    std::deque<std::shared_ptr<Request>> waiting;
    std::unordered_map<CURL *, std::shared_ptr<Request>> active;
    std::unordered_map<std::string, CURLSH *> shares;
};

std::shared_ptr<Request> makeRequest(std::string url, std::string body, const PostOptions &options, bool waited)
{
    auto request = std::make_shared<Request>();
    request->url = std::move(url);
    request->body = std::move(body);
    request->options = options;
    request->waited = waited;
    return request;
}

} // namespace

std::expected<std::string, TransportError> post(const std::string &url, const std::string &body,
                                                const PostOptions &options)
{
    if (options.stop != nullptr && options.stop->load(std::memory_order_acquire))
        return stoppedError(); // nothing reaches a radio after it was let go

    ensureGlobalInit();
    std::shared_ptr<Request> request;
    try {
        request = makeRequest(url, body, options, true);
    } catch (const std::bad_alloc &) {
        return initError();
    }
    if (!Loop::instance().submit(request))
        return stoppedError();
    {
        // The loop ends every transfer by its timeout or a stop flag, so this wait is bounded.
        std::unique_lock lock(request->mutex);
        request->finished.wait(lock, [&] { return request->done; });
    }

    if (request->tooLarge)
        return std::unexpected(TransportError{
            curlCodeName(CURLE_WRITE_ERROR),
            "Response body larger than " + std::to_string(request->options.maxBodyBytes) + " bytes; transfer aborted"});
    if (request->stoppedByFlag)
        return stoppedError();
    if (request->code == CURLE_FAILED_INIT && request->errorBuffer[0] == '\0')
        return initError();
    if (request->code != CURLE_OK) {
        std::string message =
            request->errorBuffer[0] != '\0' ? std::string(request->errorBuffer) : curl_easy_strerror(request->code);
        return std::unexpected(TransportError{curlCodeName(request->code), std::move(message)});
    }
    return std::move(request->answer);
}

std::expected<std::string, TransportError> peerPublicKey(const std::string &url, const PostOptions &options)
{
    if (options.stop != nullptr && options.stop->load(std::memory_order_acquire))
        return stoppedError();

    ensureGlobalInit();
    std::shared_ptr<Request> request;
    try {
        request = makeRequest(url, std::string(), options, true);
    } catch (const std::bad_alloc &) {
        return initError();
    }
    request->keyOnly = true;
    request->options.pinnedPublicKey.clear();
    if (!Loop::instance().submit(request))
        return stoppedError();
    {
        std::unique_lock lock(request->mutex);
        request->finished.wait(lock, [&] { return request->done; });
    }
    if (!request->peerKey.empty())
        return std::move(request->peerKey);
    if (request->stoppedByFlag)
        return stoppedError();
    if (request->code == CURLE_OK || request->code == CURLE_ABORTED_BY_CALLBACK)
        return std::unexpected(TransportError{curlCodeName(CURLE_SSL_CERTPROBLEM), "The peer presented no public key"});
    std::string message =
        request->errorBuffer[0] != '\0' ? std::string(request->errorBuffer) : curl_easy_strerror(request->code);
    return std::unexpected(TransportError{curlCodeName(request->code), std::move(message)});
}

bool postDetached(std::string url, std::string body, const PostOptions &options)
{
    ensureGlobalInit();
    try {
        return Loop::instance().submit(makeRequest(std::move(url), std::move(body), options, false));
    } catch (const std::bad_alloc &) {
        return false;
    }
}

std::string curlCodeName(int code)
{
    switch (code) {
    case CURLE_OK:
        return "OK";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "UNSUPPORTED_PROTOCOL";
    case CURLE_FAILED_INIT:
        return "FAILED_INIT";
    case CURLE_URL_MALFORMAT:
        return "URL_MALFORMAT";
    case CURLE_NOT_BUILT_IN:
        return "NOT_BUILT_IN";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "COULDNT_RESOLVE_PROXY";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "COULDNT_RESOLVE_HOST";
    case CURLE_COULDNT_CONNECT:
        return "COULDNT_CONNECT";
    case CURLE_WEIRD_SERVER_REPLY:
        return "WEIRD_SERVER_REPLY";
    case CURLE_REMOTE_ACCESS_DENIED:
        return "REMOTE_ACCESS_DENIED";
    case CURLE_FTP_ACCEPT_FAILED:
        return "FTP_ACCEPT_FAILED";
    case CURLE_FTP_WEIRD_PASS_REPLY:
        return "FTP_WEIRD_PASS_REPLY";
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return "FTP_ACCEPT_TIMEOUT";
    case CURLE_FTP_WEIRD_PASV_REPLY:
        return "FTP_WEIRD_PASV_REPLY";
    case CURLE_FTP_WEIRD_227_FORMAT:
        return "FTP_WEIRD_227_FORMAT";
    case CURLE_FTP_CANT_GET_HOST:
        return "FTP_CANT_GET_HOST";
    case CURLE_HTTP2:
        return "HTTP2";
    case CURLE_FTP_COULDNT_SET_TYPE:
        return "FTP_COULDNT_SET_TYPE";
    case CURLE_PARTIAL_FILE:
        return "PARTIAL_FILE";
    case CURLE_FTP_COULDNT_RETR_FILE:
        return "FTP_COULDNT_RETR_FILE";
    case CURLE_QUOTE_ERROR:
        return "QUOTE_ERROR";
    case CURLE_HTTP_RETURNED_ERROR:
        return "HTTP_RETURNED_ERROR";
    case CURLE_WRITE_ERROR:
        return "WRITE_ERROR";
    case CURLE_UPLOAD_FAILED:
        return "UPLOAD_FAILED";
    case CURLE_READ_ERROR:
        return "READ_ERROR";
    case CURLE_OUT_OF_MEMORY:
        return "OUT_OF_MEMORY";
    case CURLE_OPERATION_TIMEDOUT:
        return "OPERATION_TIMEDOUT";
    case CURLE_FTP_PORT_FAILED:
        return "FTP_PORT_FAILED";
    case CURLE_FTP_COULDNT_USE_REST:
        return "FTP_COULDNT_USE_REST";
    case CURLE_RANGE_ERROR:
        return "RANGE_ERROR";
    case CURLE_HTTP_POST_ERROR:
        return "HTTP_POST_ERROR";
    case CURLE_SSL_CONNECT_ERROR:
        return "SSL_CONNECT_ERROR";
    case CURLE_BAD_DOWNLOAD_RESUME:
        return "BAD_DOWNLOAD_RESUME";
    case CURLE_FILE_COULDNT_READ_FILE:
        return "FILE_COULDNT_READ_FILE";
    case CURLE_LDAP_CANNOT_BIND:
        return "LDAP_CANNOT_BIND";
    case CURLE_LDAP_SEARCH_FAILED:
        return "LDAP_SEARCH_FAILED";
    case CURLE_FUNCTION_NOT_FOUND:
        return "FUNCTION_NOT_FOUND";
    case CURLE_ABORTED_BY_CALLBACK:
        return "ABORTED_BY_CALLBACK";
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return "BAD_FUNCTION_ARGUMENT";
    case CURLE_INTERFACE_FAILED:
        return "INTERFACE_FAILED";
    case CURLE_TOO_MANY_REDIRECTS:
        return "TOO_MANY_REDIRECTS";
    case CURLE_UNKNOWN_OPTION:
        return "UNKNOWN_OPTION";
    case CURLE_SETOPT_OPTION_SYNTAX:
        return "SETOPT_OPTION_SYNTAX";
    case CURLE_GOT_NOTHING:
        return "GOT_NOTHING";
    case CURLE_SSL_ENGINE_NOTFOUND:
        return "SSL_ENGINE_NOTFOUND";
    case CURLE_SSL_ENGINE_SETFAILED:
        return "SSL_ENGINE_SETFAILED";
    case CURLE_SEND_ERROR:
        return "SEND_ERROR";
    case CURLE_RECV_ERROR:
        return "RECV_ERROR";
    case CURLE_SSL_CERTPROBLEM:
        return "SSL_CERTPROBLEM";
    case CURLE_SSL_CIPHER:
        return "SSL_CIPHER";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "PEER_FAILED_VERIFICATION";
    case CURLE_BAD_CONTENT_ENCODING:
        return "BAD_CONTENT_ENCODING";
    case CURLE_FILESIZE_EXCEEDED:
        return "FILESIZE_EXCEEDED";
    case CURLE_USE_SSL_FAILED:
        return "USE_SSL_FAILED";
    case CURLE_SEND_FAIL_REWIND:
        return "SEND_FAIL_REWIND";
    case CURLE_SSL_ENGINE_INITFAILED:
        return "SSL_ENGINE_INITFAILED";
    case CURLE_LOGIN_DENIED:
        return "LOGIN_DENIED";
    case CURLE_TFTP_NOTFOUND:
        return "TFTP_NOTFOUND";
    case CURLE_TFTP_PERM:
        return "TFTP_PERM";
    case CURLE_REMOTE_DISK_FULL:
        return "REMOTE_DISK_FULL";
    case CURLE_TFTP_ILLEGAL:
        return "TFTP_ILLEGAL";
    case CURLE_TFTP_UNKNOWNID:
        return "TFTP_UNKNOWNID";
    case CURLE_REMOTE_FILE_EXISTS:
        return "REMOTE_FILE_EXISTS";
    case CURLE_TFTP_NOSUCHUSER:
        return "TFTP_NOSUCHUSER";
    case CURLE_SSL_CACERT_BADFILE:
        return "SSL_CACERT_BADFILE";
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return "REMOTE_FILE_NOT_FOUND";
    case CURLE_SSH:
        return "SSH";
    case CURLE_SSL_SHUTDOWN_FAILED:
        return "SSL_SHUTDOWN_FAILED";
    case CURLE_AGAIN:
        return "AGAIN";
    case CURLE_SSL_CRL_BADFILE:
        return "SSL_CRL_BADFILE";
    case CURLE_SSL_ISSUER_ERROR:
        return "SSL_ISSUER_ERROR";
    case CURLE_FTP_PRET_FAILED:
        return "FTP_PRET_FAILED";
    case CURLE_RTSP_CSEQ_ERROR:
        return "RTSP_CSEQ_ERROR";
    case CURLE_RTSP_SESSION_ERROR:
        return "RTSP_SESSION_ERROR";
    case CURLE_FTP_BAD_FILE_LIST:
        return "FTP_BAD_FILE_LIST";
    case CURLE_CHUNK_FAILED:
        return "CHUNK_FAILED";
    case CURLE_NO_CONNECTION_AVAILABLE:
        return "NO_CONNECTION_AVAILABLE";
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "SSL_PINNEDPUBKEYNOTMATCH";
    case CURLE_SSL_INVALIDCERTSTATUS:
        return "SSL_INVALIDCERTSTATUS";
    case CURLE_HTTP2_STREAM:
        return "HTTP2_STREAM";
    case CURLE_RECURSIVE_API_CALL:
        return "RECURSIVE_API_CALL";
    case CURLE_AUTH_ERROR:
        return "AUTH_ERROR";
    case CURLE_HTTP3:
        return "HTTP3";
    case CURLE_QUIC_CONNECT_ERROR:
        return "QUIC_CONNECT_ERROR";
    case CURLE_PROXY:
        return "PROXY";
    case CURLE_SSL_CLIENTCERT:
        return "SSL_CLIENTCERT";
    case CURLE_UNRECOVERABLE_POLL:
        return "UNRECOVERABLE_POLL";
    default:
        return "UNKNOWN_ERROR";
    }
}

} // namespace Velkor::Http
