#include "TransportRequest.h"

namespace Velkor::Http {

namespace {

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

// The radios' web server keeps a connection open unless the request says otherwise,
// and then sends an answer's body only after our delayed ACK for its headers, about
// 40 ms later. Every request has a connection of its own anyway: say so. The body is
// JSON, not the form libcurl would name (servers cap form bodies at a few kilobytes).
curl_slist *closingHeaders()
{
    static curl_slist *const headers =
        curl_slist_append(curl_slist_append(nullptr, "Connection: close"), "Content-Type: application/json");
    return headers;
}

// What each request's options ask of its handle.
void applyOptions(CURL *h, const PostOptions &options, long timeoutMs)
{
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options.verifyHost ? 2L : 0L);
    if (!options.pinnedPublicKey.empty())
        curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, options.pinnedPublicKey.c_str());
}

} // namespace

void configure(CURL *h, Request &request, long timeoutMs)
{
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    applyOptions(h, request.options, timeoutMs);
    // Every request is its own connection: the multi handle's connection cache
    // must neither hand out an open one nor keep this one afterwards.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, closingHeaders());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request.errorBuffer);
}

} // namespace Velkor::Http
