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

// One HTTPS endpoint ("POST /ubus") on one loopback address. Each connection is
// served on its own thread so a slow answer never holds up another radio.
class TlsHttpServer {
public:
    TlsHttpServer(std::shared_ptr<const TlsIdentity> identity, Handler handler);
    ~TlsHttpServer();

    // Binds and starts serving; returns the bound port (useful with port 0).
    std::expected<int, std::string> start(const std::string &address, int port);
    void stop();
    bool running() const { return running_.load(); }
    int port() const { return port_; }

    TlsHttpServer(const TlsHttpServer &) = delete;
    TlsHttpServer &operator=(const TlsHttpServer &) = delete;

private:
    std::shared_ptr<const TlsIdentity> identity_;
    Handler handler_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int port_ = 0;
};

} // namespace radiosim
