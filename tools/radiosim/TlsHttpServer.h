#pragma once

#include "TlsIdentity.h"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace radiosim {

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    bool dropMidway = false; // send half of the body, then close the connection
};

using Handler = std::function<Reply(const std::string &requestBody)>;

// How a radio's TLS end behaves. The field radios speak TLS 1.2 only; some firmware
// refuses session resumption, so a client must cope with a full handshake every time.
struct TlsSettings {
    bool tls12Only = false;
    bool resumption = true; // session tickets and the session cache
    // As the radios' web server does: a connection stays open for further requests
    // unless the request says "Connection: close", and an answer leaves as its headers
    // and a chunked body in separate small writes with Nagle's algorithm on (no
    // TCP_NODELAY). A client that keeps the connection open then waits for its own
    // delayed ACK (about 40 ms) before the body comes. Off: every answer is written at
    // once and the connection closed after it.
    bool keepAlive = true;
};

struct TlsCounters {
    long connections = 0; // completed TLS handshakes: one per TCP connection
    long resumed = 0;     // of those, the ones that resumed an earlier session
};

namespace detail {
struct HandshakeCells {
    std::atomic<long> connections{0};
    std::atomic<long> resumed{0};
};
} // namespace detail

// One HTTPS endpoint ("POST /ubus") on one loopback address. Each connection is
// served on its own thread so a slow answer never holds up another radio.
class TlsHttpServer {
public:
    TlsHttpServer(std::shared_ptr<const TlsIdentity> identity, Handler handler, TlsSettings settings = {});
    ~TlsHttpServer();

    // Binds and starts serving; returns the bound port (useful with port 0).
    std::expected<int, std::string> start(const std::string &address, int port);
    void stop();
    bool running() const { return running_.load(); }
    int port() const { return port_; }
    // Since construction, across restarts.
    TlsCounters counters() const;
    // Served from the next start on.
    void setIdentity(std::shared_ptr<const TlsIdentity> identity) { identity_ = std::move(identity); }

    TlsHttpServer(const TlsHttpServer &) = delete;
    TlsHttpServer &operator=(const TlsHttpServer &) = delete;

private:
    std::shared_ptr<const TlsIdentity> identity_;
    Handler handler_;
    TlsSettings settings_;
    detail::HandshakeCells cells_; // written by the server's connection threads
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int port_ = 0;
};

} // namespace radiosim
