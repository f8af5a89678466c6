/*
 * Tracks running handshakes by pointer and keeps busy_ equal to the number not marked quiet. begun
 * adds a counting entry, heard refreshes its time and revives a quiet one, settle marks
 * long-silent ones quiet, and ended drops the entry and its count.
 */
#include "HandshakeLimiter.h"

namespace Velkor::Http {

void HandshakeLimiter::begun(const void *handshake, Clock::time_point now)
{
    // A pointer already present is left untouched, so a repeated begun never counts twice.
    if (handshakes_.try_emplace(handshake, State{now, false}).second)
        ++busy_;
}

void HandshakeLimiter::heard(const void *handshake, Clock::time_point now)
{
    const auto found = handshakes_.find(handshake);
    if (found == handshakes_.end())
        return;
    found->second.lastHeard = now;
    if (found->second.quiet) {
        found->second.quiet = false;
        ++busy_;
    }
}

void HandshakeLimiter::ended(const void *handshake)
{
    const auto found = handshakes_.find(handshake);
    if (found == handshakes_.end())
        return;
    if (!found->second.quiet)
        --busy_;
    handshakes_.erase(found);
}

void HandshakeLimiter::settle(Clock::time_point now)
{
    for (auto &[handshake, state] : handshakes_)
        if (!state.quiet && now - state.lastHeard >= quietAfter_) {
            state.quiet = true;
            --busy_;
        }
}

} // namespace Velkor::Http
