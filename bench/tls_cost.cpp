// Where the client's CPU per HTTPS request goes: the same login POST made N times, each
// on a new connection, in several ways, against a radio served by another process
// (e.g. `radiosim --first-address 127.0.81.1 --port 8443`), so this process's CPU is
// the client's alone.
//   tls_cost URL N MODE...
// MODE:
//   curl          libcurl easy handles as the transport sets them up, sessions shared
//   curl-noca     the same without a CA file or folder (nothing to verify against)
//   transport     Velkor::Http::post, i.e. through the transport thread
//   fleet:R       the same from R threads at once, thread i to the radio i addresses
//                 above the URL's (a radiosim fleet with --count R), N requests in all
//   ssl-new-ctx   plain OpenSSL, a new SSL_CTX per connection (what libcurl does)
//   ssl-one-ctx   plain OpenSSL, one SSL_CTX for every connection
//   ctx-only      SSL_CTX_new + SSL_CTX_free alone, no network
// The ssl-* modes offer the previous connection's session for resumption, as libcurl does.
#include <Velkor/HttpTransport.h>

#include "ProcStatus.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kBody = R"({"id":1,"jsonrpc":"2.0","method":"call","params":["00000000000000000000000000000000",)"
                          R"("session","login",{"password":"admin","username":"admin"}]})";

struct Endpoint {
    std::string host;
    int port = 443;
};

Endpoint parseUrl(const std::string &url)
{
    // https://HOST[:PORT]/...
    Endpoint endpoint;
    std::string rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find('/'));
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        endpoint.port = std::atoi(rest.c_str() + colon + 1);
        rest.resize(colon);
    }
    endpoint.host = rest;
    return endpoint;
}

std::size_t discard(char *, std::size_t size, std::size_t count, void *)
{
    return size * count;
}

bool curlMode(const std::string &url, int n, bool noCaFile)
{
    CURLSH *share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    for (int i = 0; i < n; ++i) {
        CURL *h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, kBody.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(h, CURLOPT_SHARE, share);
        if (noCaFile) {
            curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        }
        const CURLcode code = curl_easy_perform(h);
        curl_easy_cleanup(h);
        if (code != CURLE_OK) {
            std::fprintf(stderr, "curl: %s\n", curl_easy_strerror(code));
            return false;
        }
    }
    curl_share_cleanup(share);
    return true;
}

// The URL with its IPv4 host moved `offset` addresses up: radiosim's fleet layout.
std::string nthRadio(const std::string &url, int offset)
{
    const Endpoint endpoint = parseUrl(url);
    in_addr address{};
    inet_pton(AF_INET, endpoint.host.c_str(), &address);
    address.s_addr = htonl(ntohl(address.s_addr) + static_cast<uint32_t>(offset));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return "https://" + std::string(text) + ":" + std::to_string(endpoint.port) + "/ubus";
}

bool fleetMode(const std::string &url, int n, int radios)
{
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < radios; ++i)
        threads.emplace_back([&, i] {
            const std::string radio = nthRadio(url, i);
            for (int k = i; k < n; k += radios)
                if (auto answer = Velkor::Http::post(radio, kBody); !answer && failed++ == 0)
                    std::fprintf(stderr, "fleet: %s %s\n", answer.error().codeName.c_str(),
                                 answer.error().message.c_str());
        });
    for (auto &thread : threads)
        thread.join();
    return failed == 0;
}

bool transportMode(const std::string &url, int n)
{
    for (int i = 0; i < n; ++i)
        if (auto answer = Velkor::Http::post(url, kBody); !answer) {
            std::fprintf(stderr, "transport: %s %s\n", answer.error().codeName.c_str(), answer.error().message.c_str());
            return false;
        }
    return true;
}

SSL_CTX *newClientContext()
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL);
    return ctx;
}

int connectTo(const Endpoint &endpoint)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(endpoint.port));
    inet_pton(AF_INET, endpoint.host.c_str(), &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sslMode(const std::string &url, int n, bool contextPerConnection)
{
    const Endpoint endpoint = parseUrl(url);
    const std::string request =
        "POST /ubus HTTP/1.1\r\nHost: " + endpoint.host +
        "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kBody.size()) +
        "\r\n\r\n" + kBody;
    SSL_CTX *shared = contextPerConnection ? nullptr : newClientContext();
    SSL_SESSION *previous = nullptr;
    for (int i = 0; i < n; ++i) {
        SSL_CTX *ctx = contextPerConnection ? newClientContext() : shared;
        const int fd = connectTo(endpoint);
        if (fd < 0) {
            std::fprintf(stderr, "connect failed\n");
            return false;
        }
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, endpoint.host.c_str());
        if (previous != nullptr)
            SSL_set_session(ssl, previous);
        if (SSL_connect(ssl) != 1) {
            ERR_print_errors_fp(stderr);
            return false;
        }
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        char buffer[16384];
        while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
        }
        // A TLS 1.3 ticket arrives after the handshake; take the session once the answer is in.
        if (SSL_SESSION *session = SSL_get1_session(ssl)) {
            if (previous != nullptr)
                SSL_SESSION_free(previous);
            previous = session;
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(fd);
        if (contextPerConnection)
            SSL_CTX_free(ctx);
    }
    if (previous != nullptr)
        SSL_SESSION_free(previous);
    if (shared != nullptr)
        SSL_CTX_free(shared);
    return true;
}

void contextOnly(int n)
{
    for (int i = 0; i < n; ++i)
        SSL_CTX_free(newClientContext());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tls_cost URL N MODE...\n");
        return 2;
    }
    const std::string url = argv[1];
    const int n = std::atoi(argv[2]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("%s\n", curl_version());
    for (int m = 3; m < argc; ++m) {
        const std::string mode = argv[m];
        const double cpu0 = processCpuSeconds();
        const double loop0 = namedThreadCpuSeconds("velkor-net");
        const auto wall0 = std::chrono::steady_clock::now();
        bool ok = true;
        if (mode == "curl")
            ok = curlMode(url, n, false);
        else if (mode == "curl-noca")
            ok = curlMode(url, n, true);
        else if (mode == "transport")
            ok = transportMode(url, n);
        else if (mode.starts_with("fleet:"))
            ok = fleetMode(url, n, std::atoi(mode.c_str() + 6));
        else if (mode == "ssl-new-ctx")
            ok = sslMode(url, n, true);
        else if (mode == "ssl-one-ctx")
            ok = sslMode(url, n, false);
        else if (mode == "ctx-only")
            contextOnly(n);
        else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        const double cpu = processCpuSeconds() - cpu0;
        const double loop = namedThreadCpuSeconds("velkor-net") - loop0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        std::printf("%-12s n=%d  CPU %.3f ms per request (transport thread %.3f)  wall %.3f ms per request%s\n",
                    mode.c_str(), n, cpu * 1000 / n, loop * 1000 / n, wall * 1000 / n, ok ? "" : "  FAILED");
        if (!ok)
            return 1;
    }
    return 0;
}
