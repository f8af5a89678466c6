/*
 * Builds a shared Request for each call and hands it to the process loop's submit(). For waited
 * calls, the caller then sleeps on the request's condition variable until the loop marks it done
 * or a deadline passes. The outcome is read from fields the loop filled in (code, errorBuffer,
 * answer, peerKey and flags). It is mapped to a TransportError named after libcurl's code. Shared
 * ownership lets the request outlive whichever side finishes first.
 */
#include "HttpTransport.h"

#include "ProcessLoop.h"
#include "TransportLoop.h"
#include "TransportRequest.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace Velkor::Http {

namespace {

void ensureGlobalInit()
{
    // curl_global_init is not thread-safe and must run before the first handle.
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unexpected<TransportError> stoppedError()
{
    // A stop is reported under the code libcurl uses for a transfer aborted from a callback, so
    // every kind of stop looks the same to callers.
    return std::unexpected(TransportError{curlCodeName(CURLE_ABORTED_BY_CALLBACK), "Request stopped"});
}

std::unexpected<TransportError> initError()
{
    // Used when the request cannot be allocated, or when libcurl reports FAILED_INIT without any
    // message.
    return std::unexpected(TransportError{"FAILED_INIT", curl_easy_strerror(CURLE_FAILED_INIT)});
}

std::shared_ptr<Request> makeRequest(std::string url, std::string body, const PostOptions &options, bool waited)
{
    auto request = std::make_shared<Request>();
    request->url = std::move(url);
    request->body = std::move(body);
    request->options = options;
    request->waited = waited;
    return request;
}

// What a timeout consisted of: a wait for a slot alone, or a wait for a slot and then
// a transfer with what was left (libcurl only counts the transfer's part).
std::string timeoutMessage(const Request &request, std::string curlMessage)
{
    const std::string timeout = std::to_string(request.options.timeoutMs);
    // Example: with timeoutMs 5000 and slotWaitMs() 1200, the third form reads "Operation timed
    // out after 5000 milliseconds, the first 1200 of them waiting for a connection slot: "
    // followed by libcurl's text.
    if (request.slotWaitTimedOut)
        return "Operation timed out after " + timeout + " milliseconds waiting for a connection slot";
    if (!request.queuedForSlot)
        return curlMessage;
    return "Operation timed out after " + timeout + " milliseconds, the first " + std::to_string(request.slotWaitMs()) +
           " of them waiting for a connection slot: " + curlMessage;
}

std::expected<std::string, TransportError> outcome(Request &request)
{
    // The size cap and the stop flag are checked before the code, so they take precedence over
    // whatever code libcurl left.
    if (request.tooLarge)
        return std::unexpected(TransportError{
            curlCodeName(CURLE_WRITE_ERROR),
            "Response body larger than " + std::to_string(request.options.maxBodyBytes) + " bytes; transfer aborted"});
    if (request.stoppedByFlag)
        return stoppedError();
    if (request.code == CURLE_FAILED_INIT && request.errorBuffer[0] == '\0')
        return initError();
    if (request.code != CURLE_OK) {
        // libcurl's detailed error buffer is preferred; its generic text for the code is the
        // fallback.
        std::string message =
            request.errorBuffer[0] != '\0' ? std::string(request.errorBuffer) : curl_easy_strerror(request.code);
        if (request.code == CURLE_OPERATION_TIMEDOUT)
            message = timeoutMessage(request, std::move(message));
        return std::unexpected(TransportError{curlCodeName(request.code), std::move(message)});
    }
    return std::move(request.answer);
}

// The loop ends every transfer by its timeout or a stop flag; this deadline holds
// even when it does not (a loop thread that is gone, or stuck).
std::expected<void, TransportError> waitForOutcome(Request &request)
{
    // The deadline counts from submission, so time queued for a slot is included. A 5000 ms
    // timeout allows at most 7000 ms after submitted.
    const auto deadline = request.submitted + std::chrono::milliseconds(request.options.timeoutMs + kWaitMarginMs);
    std::unique_lock lock(request.mutex);
    // The predicate covers spurious wakeups, and a done flag that was set before the wait began.
    if (request.finished.wait_until(lock, deadline, [&] { return request.done; }))
        return {};
    // Raised with release ordering once the caller stops waiting; the request itself is left to
    // the transport thread.
    request.abandoned.store(true, std::memory_order_release);
    return std::unexpected(TransportError{curlCodeName(CURLE_OPERATION_TIMEDOUT),
                                          "No outcome from the transport thread within " +
                                              std::to_string(request.options.timeoutMs + kWaitMarginMs) +
                                              " milliseconds; request given up"});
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
    // A refused submit is reported as a stop, matching the header's rule for requests made while
    // the process exits.
    if (!processLoop().submit(request))
        return stoppedError();
    if (auto waited = waitForOutcome(*request); !waited)
        return std::unexpected(std::move(waited.error()));
    // done was observed under the mutex, so the loop's earlier writes to the request are visible
    // here.
    return outcome(*request);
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
    // keyOnly marks the request as a key probe for the loop. Clearing the pin means no pin can
    // fail the handshake before the key is read.
    request->keyOnly = true;
    request->options.pinnedPublicKey.clear();
    if (!processLoop().submit(request))
        return stoppedError();
    if (auto waited = waitForOutcome(*request); !waited)
        return std::unexpected(std::move(waited.error()));
    // A captured key is returned whatever code the transfer ended with.
    if (!request->peerKey.empty())
        return std::move(request->peerKey);
    if (request->stoppedByFlag)
        return stoppedError();
    // A clean end, or a callback abort, without any key means the server presented none; this is
    // reported as a certificate problem.
    if (request->code == CURLE_OK || request->code == CURLE_ABORTED_BY_CALLBACK)
        return std::unexpected(TransportError{curlCodeName(CURLE_SSL_CERTPROBLEM), "The peer presented no public key"});
    return outcome(*request);
}

bool postDetached(std::string url, std::string body, const PostOptions &options)
{
    ensureGlobalInit();
    try {
        // No stop check and no wait: the request takes the moved strings and a copy of options.
        // False also covers an allocation failure.
        return processLoop().submit(makeRequest(std::move(url), std::move(body), options, false));
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace Velkor::Http
