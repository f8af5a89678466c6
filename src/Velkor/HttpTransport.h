#pragma once

#include "CurlCodeNames.h"

#include <atomic>
#include <cstddef>
#include <expected>
#include <string>

namespace Velkor::Http {

struct TransportError {
    std::string codeName; // libcurl's code name without the CURLE_ prefix, e.g. "COULDNT_CONNECT"
    std::string message;
};

// A radio decides how much it sends; a body past this is refused, not held.
inline constexpr std::size_t kMaxBodyBytes = 4u * 1024u * 1024u;

struct PostOptions {
    long timeoutMs = 5000;
    bool verifyPeer = false;
    bool verifyHost = false;
    std::size_t maxBodyBytes = kMaxBodyBytes;
    // When set and raised, the request is not started or, in flight, aborted within
    // about kStopCheckMs. Owned by the caller and outliving the call.
    const std::atomic<bool> *stop = nullptr;
    // The peer's public key must be this one ("sha256//" and base64, libcurl's pinned-key
    // form). A different key fails the handshake as SSL_PINNEDPUBKEYNOTMATCH, before
    // anything is sent. Empty pins nothing.
    std::string pinnedPublicKey;
};

inline constexpr int kStopCheckMs = 50;

// A caller's wait ends by this much after its request's timeout, whatever the
// transport thread does.
inline constexpr int kWaitMarginMs = 2000;

// One HTTPS POST on a fresh easy handle and a new connection, which the request's
// "Connection: close" tells the radio: no connection reuse between calls; the TLS session of the previous connection to the same URL is
// offered for resumption. The transfer runs on the process's one transport thread
// while the caller sleeps until it ends: within the timeout, and in any case within
// the timeout plus kWaitMarginMs (then OPERATION_TIMEDOUT, and the request is given up).
// An oversized body fails as WRITE_ERROR, a stopped request as ABORTED_BY_CALLBACK,
// and so does a request made after the process began to exit.
std::expected<std::string, TransportError> post(const std::string &url, const std::string &body,
                                                const PostOptions &options = {});

// The same POST handed to the transport thread with nobody waiting: it owns copies of
// everything and its outcome is discarded. False when it could not be queued. At
// process exit, requests still in flight are given until their timeout to end, then
// stopped, before the TLS library is torn down.
bool postDetached(std::string url, std::string body, const PostOptions &options = {});

// Connects to `url` and returns the public key its server presents, in the pinned-key
// form above, without sending a request. `options.pinnedPublicKey` is ignored.
std::expected<std::string, TransportError> peerPublicKey(const std::string &url, const PostOptions &options = {});

} // namespace Velkor::Http
