/*
 * Serves POST /ubus over TLS with httplib, passes each request body to the handler and sends its
 * Reply back in one of three ways. Every connection runs on its own detached thread, and the task
 * queue counts them so that shutdown waits for the last one. An info callback, reached through the
 * context's app data, counts completed handshakes and resumptions into cells_, which last across
 * restarts. start binds and runs the listener on a thread; stop ends it and frees the server.
 */
#include "TlsHttpServer.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace radiosim {

namespace {

class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(mutex_);
            // The task is counted before its thread exists, so a shutdown that comes in between
            // still waits for it.
            ++running_;
        }
        std::thread([this, fn = std::move(fn)] {
            fn();
            std::lock_guard lock(mutex_);
            --running_;
            done_.notify_all();
        }).detach();
    }

    void shutdown() override
    {
        std::unique_lock lock(mutex_);
        // The threads capture this queue, so it must not go away before every one of them has
        // finished.
        done_.wait(lock, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

void countHandshakes(const SSL *ssl, int where, int)
{
    // Counted once per connection: TLS 1.3 may report post-handshake messages
    // (tickets) as further handshakes.
    if (!(where & SSL_CB_HANDSHAKE_DONE))
        return;
    auto *targets = static_cast<detail::HandshakeCells *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // The context's app data is cells_. The connection's own app data stays empty until this marks
    // it, so a second done event adds nothing.
    if (targets != nullptr && SSL_get_app_data(ssl) == nullptr) {
        SSL_set_app_data(const_cast<SSL *>(ssl), targets); // marks this connection as counted
        targets->connections.fetch_add(1);
        if (SSL_session_reused(ssl) != 0)
            targets->resumed.fetch_add(1);
    }
}

void applySettings(SSL_CTX *context, const TlsSettings &settings, detail::HandshakeCells *targets)
{
    if (settings.tls12Only)
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    // Turning resumption off disables tickets for TLS 1.2 and 1.3 and the server session cache, so
    // every handshake is full and the resumed count stays at 0.
    if (!settings.resumption) {
        SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
        SSL_CTX_set_num_tickets(context, 0);
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    }
    SSL_CTX_set_app_data(context, targets);
    SSL_CTX_set_info_callback(context, &countHandshakes);
}

bool asksToClose(const httplib::Request &request)
{
    std::string connection = request.get_header_value("Connection");
    std::transform(connection.begin(), connection.end(), connection.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The match ignores case and position, so "Keep-Alive, Close" asks to close.
    return connection.find("close") != std::string::npos;
}

} // namespace

TlsHttpServer::TlsHttpServer(std::shared_ptr<const TlsIdentity> identity, Handler handler, TlsSettings settings)
    : identity_(std::move(identity)), handler_(std::move(handler)), settings_(settings)
{
}

TlsCounters TlsHttpServer::counters() const
{
    return {cells_.connections.load(), cells_.resumed.load()};
}

TlsHttpServer::~TlsHttpServer()
{
    stop();
}

std::expected<int, std::string> TlsHttpServer::start(const std::string &address, int port)
{
    if (running_)
        return port_;
    if (!identity_)
        return std::unexpected(std::string("no TLS identity"));

    auto server = std::make_unique<httplib::SSLServer>(identity_->certificate(), identity_->key());
    if (!server->is_valid())
        return std::unexpected(std::string("TLS context could not be set up"));

    applySettings(server->ssl_context(), settings_, &cells_);

    // Each connection gets its own thread rather than a fixed pool. With keepAlive off, the max
    // count set below allows one request per connection, which is closed after its answer.
    server->new_task_queue = [] { return new ThreadPerConnection; };
    // The radios' web server keeps up to 100 requests on a connection (5 s idle).
    server->set_keep_alive_max_count(settings_.keepAlive ? 100 : 1);
    server->set_keep_alive_timeout(5);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    server->Post("/ubus", [this](const httplib::Request &request, httplib::Response &response) {
        Reply reply = handler_(request.body);
        response.status = reply.status;
        // The body is shared so the provider lambdas can keep it after this handler returns.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        if (reply.dropMidway) {
            // The provider announces the full length but writes half at offset 0 and fails on its
            // next call. A 10-byte body sends Content-Length 10, then 5 bytes, and then the
            // connection ends.
            response.set_content_provider(body->size(), reply.contentType.c_str(),
                                          [body](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                              if (offset > 0)
                                                  return false; // abort: the peer sees a cut answer
                                              sink.write(body->data(), body->size() / 2);
                                              return true;
                                          });
        } else if (settings_.keepAlive && !asksToClose(request)) {
            // Headers, the body's one chunk and the last chunk: three writes, the
            // second held back by Nagle until the client acknowledges the first.
            response.set_chunked_content_provider(reply.contentType.c_str(),
                                                  [body](std::size_t, httplib::DataSink &sink) {
                                                      sink.write(body->data(), body->size());
                                                      sink.done();
                                                      return true;
                                                  });
        } else {
            response.set_content(*body, reply.contentType.c_str());
        }
    });

    int bound = port;
    if (port == 0) {
        // Port 0 lets the system choose, and the chosen port is what start returns.
        bound = server->bind_to_any_port(address);
        if (bound < 0)
            return std::unexpected("cannot bind " + address + " (any port)");
    } else if (!server->bind_to_port(address, port)) {
        std::string hint = port < 1024 ? " (ports below 1024 need root or net.ipv4.ip_unprivileged_port_start)" : "";
        return std::unexpected("cannot bind " + address + ":" + std::to_string(port) + hint);
    }

    server_ = std::move(server);
    port_ = bound;
    running_ = true;
    // The thread holds a raw pointer; server_ keeps the server alive until stop has joined that
    // thread.
    thread_ = std::thread([srv = server_.get()] { srv->listen_after_bind(); });
    // stop() is a no-op until the listener runs: wait for it, or an early stop would hang the join.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After at most about 2000 one-millisecond waits, the port is returned whether or not the
    // listener is up.
    return bound;
}

void TlsHttpServer::stop()
{
    if (!server_)
        return;
    // Stopping httplib ends listen_after_bind so the join returns; running_ clears only once the
    // server is gone.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
    running_ = false;
}

} // namespace radiosim
