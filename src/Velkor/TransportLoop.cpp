#include "TransportLoop.h"

#include "PeerKey.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

namespace Velkor::Http {

TransportLoop::TransportLoop()
{
    multi_ = curl_multi_init();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (multi_ == nullptr || epoll_ < 0 || wakeFd_ < 0 || !watchWakeUps()) {
        if (multi_ != nullptr)
            curl_multi_cleanup(multi_);
        closeDescriptors();
        return;
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransportLoop::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransportLoop::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    try {
        thread_ = std::thread([this] {
            // Named so a profile or /proc shows the network's share of the process.
            pthread_setname_np(pthread_self(), "velkor-net");
            // Handshakes for hundreds of radios can keep this thread busy for
            // seconds; a slightly lower priority lets the window's thread in at
            // once whenever it wakes, and the fewer preemptions finish the burst
            // sooner too (measured with the fleet benchmark).
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLoopNice);
            run();
        });
        usable_ = true;
    } catch (const std::system_error &) {
        curl_multi_cleanup(multi_);
        closeDescriptors();
    }
}

bool TransportLoop::submit(std::shared_ptr<Request> request)
{
    std::lock_guard lock(mutex_);
    if (!usable_ || closing_)
        return false;
    pending_.push_back(std::move(request));
    ++outstanding_;
    wake(); // under the lock: the shutdown closes the wake-up descriptor under it
    return true;
}

void TransportLoop::refuseNew()
{
    std::lock_guard lock(mutex_);
    closing_ = true;
}

bool TransportLoop::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return outstanding_ == 0; });
}

void TransportLoop::stopAll()
{
    stopping_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    wake();
}

void TransportLoop::shutDown()
{
    {
        std::lock_guard lock(mutex_);
        if (!usable_ || quit_)
            return;
        quit_ = true;
        wake();
    }
    thread_.join();
    std::lock_guard lock(mutex_);
    closeDescriptors();
}

void TransportLoop::forgetInForkedChild()
{
    // The parent's std::thread and multi handle are left as they are: neither is
    // usable here, and cleaning them up could touch locks held at the fork.
    if (wakeFd_ >= 0)
        close(wakeFd_);
    if (epoll_ >= 0)
        close(epoll_);
}

void TransportLoop::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

bool TransportLoop::watchWakeUps()
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event) == 0;
}

void TransportLoop::closeDescriptors()
{
    if (wakeFd_ >= 0)
        close(wakeFd_);
    if (epoll_ >= 0)
        close(epoll_);
    wakeFd_ = epoll_ = -1;
}

int TransportLoop::onSocket(CURL *easy, curl_socket_t socket, int what, void *loop, void *watched)
{
    auto *self = static_cast<TransportLoop *>(loop);
    if (what == CURL_POLL_REMOVE) {
        epoll_ctl(self->epoll_, EPOLL_CTL_DEL, socket, nullptr);
        self->socketOwners_.erase(socket);
        return 0;
    }
    self->socketOwners_[socket] = easy;
    epoll_event event{};
    if ((what & CURL_POLL_IN) != 0)
        event.events |= EPOLLIN;
    if ((what & CURL_POLL_OUT) != 0)
        event.events |= EPOLLOUT;
    event.data.fd = socket;
    // libcurl keeps a mark on each socket for us: set once the socket is in the epoll set.
    if (watched != nullptr)
        return epoll_ctl(self->epoll_, EPOLL_CTL_MOD, socket, &event) == 0 ? 0 : -1;
    if (epoll_ctl(self->epoll_, EPOLL_CTL_ADD, socket, &event) != 0)
        return -1;
    curl_multi_assign(self->multi_, socket, self);
    return 0;
}

int TransportLoop::onTimer(CURLM *, long timeoutMs, void *loop)
{
    auto *self = static_cast<TransportLoop *>(loop);
    self->timerDue_ =
        timeoutMs < 0 ? std::optional<Clock::time_point>{} : Clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

// Called once the connection, TLS included, is up and before the request is sent.
int TransportLoop::onConnected(void *userdata, char *, char *, int, int)
{
    auto *request = static_cast<Request *>(userdata);
    if (!request->connected) {
        request->connected = true;
        request->loop->limiter_.ended(request->easy);
    }
    if (request->keyOnly) {
        request->peerKey = peerPublicKeyPin(request->easy);
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

void TransportLoop::run()
{
    auto nextCheck = Clock::now();
    std::array<epoll_event, 64> events{};
    for (;;) {
        std::vector<std::shared_ptr<Request>> incoming;
        bool quitting = false;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(pending_);
            quitting = quit_;
        }
        for (auto &request : incoming)
            waiting_.push_back(std::move(request));
        if (quitting)
            break;

        // Stop flags, slot timeouts and quiet handshakes have no wake-up of their
        // own: look at them every kStopCheckMs while anything is in flight.
        auto now = Clock::now();
        if (now >= nextCheck) {
            dropStopped();
            dropExpiredWaiting(now);
            limiter_.settle(now);
            nextCheck = now + std::chrono::milliseconds(kStopCheckMs);
        }
        admitWaiting(now);

        now = Clock::now(); // a transfer just begun may want its first step at once
        const bool busy = !active_.empty() || !waiting_.empty();
        auto until = now + std::chrono::milliseconds(busy ? kStopCheckMs : 1000);
        if (busy)
            until = std::min(until, nextCheck);
        if (timerDue_)
            until = std::min(until, *timerDue_);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        const int ready = epoll_wait(epoll_, events.data(), int(events.size()), int(std::max<long>(waitMs, 0)));

        now = Clock::now();
        for (int i = 0; i < ready; ++i)
            handleEvent(events[i].data.fd, events[i].events, now);
        if (timerDue_ && Clock::now() >= *timerDue_) {
            timerDue_.reset(); // libcurl sets the next one from inside the call
            int running = 0;
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        collectFinished();
    }
    for (auto &request : waiting_)
        refuse(*request, CURLE_ABORTED_BY_CALLBACK, true);
    waiting_.clear();
    while (!active_.empty())
        complete(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK, true);
    for (auto &[url, share] : shares_)
        curl_share_cleanup(share);
    shares_.clear();
    curl_multi_cleanup(multi_);
}

void TransportLoop::handleEvent(int fd, std::uint32_t events, Clock::time_point now)
{
    if (fd == wakeFd_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = read(wakeFd_, &count, sizeof count);
        return;
    }
    if (const auto owner = socketOwners_.find(fd); owner != socketOwners_.end())
        limiter_.heard(owner->second, now);
    int mask = 0;
    if ((events & EPOLLIN) != 0)
        mask |= CURL_CSELECT_IN;
    if ((events & EPOLLOUT) != 0)
        mask |= CURL_CSELECT_OUT;
    if ((events & (EPOLLERR | EPOLLHUP)) != 0)
        mask |= CURL_CSELECT_ERR;
    int running = 0;
    curl_multi_socket_action(multi_, fd, mask, &running);
}

// Sessions are remembered per radio, so a radio's next connection can resume its
// TLS session: a shorter handshake on both ends, still a new connection.
// Only the loop thread touches a share, so it needs no lock functions.
CURLSH *TransportLoop::shareFor(const std::string &url)
{
    auto found = shares_.find(url);
    if (found != shares_.end())
        return found->second;
    CURLSH *share = curl_share_init();
    if (share == nullptr)
        return nullptr;
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    shares_.emplace(url, share);
    return share;
}

// A request waiting for a slot spends its own timeout, so the caller's bound stays
// the same.
void TransportLoop::dropExpiredWaiting(Clock::time_point now)
{
    const bool all = stopping_.load(std::memory_order_acquire);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Request &request = **it;
        if (all || request.stopRaised()) {
            refuse(request, CURLE_ABORTED_BY_CALLBACK, true);
        } else if (request.remainingMs(now) <= 0) {
            request.slotWaitTimedOut = true;
            refuse(request, CURLE_OPERATION_TIMEDOUT, false);
        } else {
            ++it;
            continue;
        }
        it = waiting_.erase(it);
    }
}

void TransportLoop::admitWaiting(Clock::time_point now)
{
    while (limiter_.mayBegin() && !waiting_.empty()) {
        std::shared_ptr<Request> request = std::move(waiting_.front());
        waiting_.pop_front();
        request->admitted = now;
        if (const long remaining = request->remainingMs(now); remaining > 0) {
            begin(std::move(request), remaining);
        } else {
            request->slotWaitTimedOut = true;
            refuse(*request, CURLE_OPERATION_TIMEDOUT, false);
        }
    }
    // Whoever is left waits for a slot; the newest are at the back, the marked ones
    // before them.
    for (auto it = waiting_.rbegin(); it != waiting_.rend() && !(*it)->queuedForSlot; ++it)
        (*it)->queuedForSlot = true;
}

void TransportLoop::refuse(Request &request, CURLcode code, bool byFlag)
{
    request.code = code;
    request.stoppedByFlag = byFlag;
    notify(request);
}

void TransportLoop::begin(std::shared_ptr<Request> request, long timeoutMs)
{
    CURL *h = curl_easy_init();
    if (h == nullptr) {
        request->code = CURLE_FAILED_INIT;
        notify(*request);
        return;
    }
    request->easy = h;
    request->loop = this;
    configure(h, *request, timeoutMs);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &TransportLoop::onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, request.get());
    if (CURLSH *share = shareFor(request->url))
        curl_easy_setopt(h, CURLOPT_SHARE, share);
    limiter_.begun(h, Clock::now());
    if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
        limiter_.ended(h);
        curl_easy_cleanup(h);
        request->easy = nullptr;
        request->code = CURLE_FAILED_INIT;
        notify(*request);
        return;
    }
    active_.emplace(h, std::move(request));
}

void TransportLoop::collectFinished()
{
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi_, &queued))
        if (message->msg == CURLMSG_DONE)
            complete(message->easy_handle, message->data.result, false);
}

// A raised flag ends its request at once: the handle leaves the multi handle, so
// nothing more is sent or read for it.
void TransportLoop::dropStopped()
{
    const bool all = stopping_.load(std::memory_order_acquire);
    std::vector<CURL *> stopped;
    for (const auto &[easy, request] : active_)
        if (all || request->stopRaised())
            stopped.push_back(easy);
    for (CURL *easy : stopped)
        complete(easy, CURLE_ABORTED_BY_CALLBACK, true);
}

void TransportLoop::complete(CURL *easy, CURLcode code, bool byFlag)
{
    auto found = active_.find(easy);
    if (found == active_.end())
        return;
    std::shared_ptr<Request> request = std::move(found->second);
    active_.erase(found);
    limiter_.ended(easy);
    curl_multi_remove_handle(multi_, easy);
    // The share must not be set on a handle that is cleaned up after it; shares
    // live until the loop ends, after every handle.
    curl_easy_cleanup(easy);
    request->easy = nullptr;
    request->code = code;
    request->stoppedByFlag = byFlag;
    notify(*request);
}

void TransportLoop::notify(Request &request)
{
    if (request.waited) {
        std::lock_guard lock(request.mutex);
        request.done = true;
        request.finished.notify_all();
    }
    std::lock_guard lock(mutex_);
    --outstanding_;
    idle_.notify_all();
}

} // namespace Velkor::Http
