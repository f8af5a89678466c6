/*
 * Provides loopback test endpoints: a scripted HTTPS server, a listener that never answers, a port
 * with nothing listening, and a started simulated fleet. ScriptedServer's handler runs on the
 * server's threads through next. It shares mutex_ with reply, replyAlways and bodies, which the
 * test thread calls.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmtest {

namespace {

int bindLoopback(int fd)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

radiosim::Reply jsonReply(const std::string &body, int status)
{
    return radiosim::Reply{status, body, "application/json", false};
}

ScriptedServer::ScriptedServer()
    : fallback_(jsonReply(R"({"jsonrpc":"2.0","id":1,"result":[0,{}]})")),
      server_(radiosim::TlsIdentity::generate("scripted"), [this](const std::string &body) { return next(body); })
{
    // If start returns empty, port_ stays 0, and started() reports false.
    auto bound = server_.start("127.0.0.1", 0);
    port_ = bound ? *bound : 0;
}

ScriptedServer::~ScriptedServer()
{
    // Stopped first, so no handler calls next while the members are being destroyed.
    server_.stop();
}

void ScriptedServer::reply(radiosim::Reply reply)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void ScriptedServer::replyAlways(radiosim::Reply reply)
{
    std::lock_guard lock(mutex_);
    fallback_ = std::move(reply);
}

std::vector<std::string> ScriptedServer::bodies() const
{
    std::lock_guard lock(mutex_);
    return bodies_;
}

std::string ScriptedServer::url() const
{
    return "https://127.0.0.1:" + std::to_string(port_) + "/ubus";
}

radiosim::Reply ScriptedServer::next(const std::string &body)
{
    std::lock_guard lock(mutex_);
    bodies_.push_back(body);
    if (queue_.empty())
        return fallback_;
    // Queued replies are used once, oldest first. The fallback is returned as a copy and stays for
    // later requests.
    auto reply = std::move(queue_.front());
    queue_.pop_front();
    return reply;
}

SilentListener::SilentListener()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    port_ = bindLoopback(fd_);
    ::listen(fd_, 64);
}

SilentListener::~SilentListener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string SilentListener::url() const
{
    return "https://127.0.0.1:" + std::to_string(port_) + "/ubus";
}

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = bindLoopback(fd);
    ::close(fd);
    return port;
}

} // namespace qmtest

namespace qmtest {

std::unique_ptr<radiosim::Fleet> startFleet(const std::string &firstAddress, int count,
                                            const std::function<void(std::vector<radiosim::RadioConfig> &)> &tweak,
                                            radiosim::Fleet::RequestLog log)
{
    radiosim::FleetOptions options;
    options.count = count;
    options.firstAddress = firstAddress;
    options.port = 0;
    // Seed 42 makes each run generate the same radios. Port 0 gives each radio an ephemeral port.
    // tweak runs after generation and before start, and a failure in either step returns null.
    options.switchDelayMs = 300;
    options.seed = 42;
    auto radios = radiosim::generateFleet(options);
    if (!radios)
        return nullptr;
    if (tweak)
        tweak(*radios);
    auto fleet = std::make_unique<radiosim::Fleet>(std::move(*radios), std::move(log));
    if (!fleet->start())
        return nullptr;
    return fleet;
}

} // namespace qmtest
