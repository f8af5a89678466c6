#pragma once

#include <chrono>
#include <unordered_map>

namespace Velkor::Http {

// Handshakes are CPU work on the transport thread: hundreds begun at once all progress
// slowly and all miss their timeout together. Begun a few dozen at a time, each
// completes quickly. Only handshakes that use the thread count, though: one that has
// heard nothing from its radio for `quietAfter` waits on the network (a SYN nobody
// answers, a TLS hello left unanswered) and stops counting until it hears again, so
// radios that never answer hold a slot for `quietAfter`, not for their whole timeout,
// and cannot starve the radios that do answer.
//
// One thread only (the loop's); a handshake is named by any pointer that is unique
// while it runs.
class HandshakeLimiter {
public:
    using Clock = std::chrono::steady_clock;

    HandshakeLimiter(int maxBusy, std::chrono::milliseconds quietAfter) : maxBusy_(maxBusy), quietAfter_(quietAfter)
    {
    }

    bool mayBegin() const { return busy_ < maxBusy_; }
    void begun(const void *handshake, Clock::time_point now);
    // Traffic on the handshake's connection; ignored for anything not in a handshake.
    void heard(const void *handshake, Clock::time_point now);
    // The connection is up, TLS included, or the transfer ended; ignored when unknown.
    void ended(const void *handshake);
    // Handshakes quiet for `quietAfter` stop counting.
    void settle(Clock::time_point now);

    int busy() const { return busy_; }
    int inProgress() const { return static_cast<int>(handshakes_.size()); }

private:
    struct State {
        Clock::time_point lastHeard;
        bool quiet = false;
    };

    int maxBusy_;
    std::chrono::milliseconds quietAfter_;
    int busy_ = 0;
    std::unordered_map<const void *, State> handshakes_;
};

} // namespace Velkor::Http
