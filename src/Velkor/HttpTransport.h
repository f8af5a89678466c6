#pragma once

#include <expected>
#include <string>

namespace Velkor::Http {

struct TransportError {
    std::string codeName; // libcurl's code name without the CURLE_ prefix, e.g. "COULDNT_CONNECT"
    std::string message;
};

struct PostOptions {
    long timeoutMs = 5000;
    bool verifyPeer = false;
    bool verifyHost = false;
};

// One HTTPS POST on a fresh easy handle: no connection reuse between calls.
std::expected<std::string, TransportError> post(const std::string &url, const std::string &body,
                                                const PostOptions &options = {});

// The same POST on a detached thread that owns copies of everything; the outcome is
// discarded. False when the thread could not be started. At process exit, requests
// still in flight are given until their timeout to end before the TLS library is torn down.
bool postDetached(std::string url, std::string body, const PostOptions &options = {});

std::string curlCodeName(int code);

} // namespace Velkor::Http
