/*
 * Plays a radio that is there but never answers, in one of two ways. For NoSynAnswer, start
 * listens with backlog 0 and connects one filler socket to the listener, which takes the only
 * queue slot; no thread runs. For TlsTarpit, a thread accepts connections and reads and discards
 * their bytes until stop signals it through an eventfd. After that, stop closes every descriptor.
 */
#include "SilentRadio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

namespace radiosim {

namespace {

std::expected<sockaddr_in, std::string> loopbackAddress(const std::string &address, int port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1)
        return std::unexpected("not an IPv4 address: " + address);
    return in;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

SilentRadio::~SilentRadio()
{
    stop();
}

std::expected<int, std::string> SilentRadio::start(const std::string &address, int port)
{
    if (running())
        return port;
    auto where = loopbackAddress(address, port);
    if (!where)
        return std::unexpected(where.error());
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof *where;
    // Backlog 0 takes exactly one connection: the filler below, after which SYNs are dropped.
    const int backlog = silence_ == Silence::NoSynAnswer ? 0 : SOMAXCONN;
    // getsockname rewrites *where with the bound port, so with port 0 the filler below connects to
    // the port the kernel chose.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&*where), sizeof *where) != 0 ||
        ::listen(listener_, backlog) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&*where), &length)) {
        closeIfOpen(listener_);
        return std::unexpected("cannot bind " + address + ":" + std::to_string(port));
    }
    const int bound = ntohs(where->sin_port);

    if (silence_ == Silence::NoSynAnswer) {
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr *>(&*where), sizeof *where) != 0) {
            stop();
            return std::unexpected("cannot fill the accept queue of " + address);
        }
        return bound;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        stop();
        return std::unexpected(std::string("no eventfd"));
    }
    thread_ = std::thread([this] { swallow(); });
    return bound;
}

void SilentRadio::stop()
{
    if (thread_.joinable()) {
        // Any write to the eventfd wakes the thread's poll; the join comes before the closes, so
        // the thread never polls a closed descriptor.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    closeIfOpen(wake_);
    closeIfOpen(filler_);
    closeIfOpen(listener_);
}

void SilentRadio::swallow()
{
    // Slot 0 is the eventfd, slot 1 the listener, and the rest are accepted connections.
    std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    std::array<char, 4096> sink{};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents != 0)
            break;
        if ((watched[1].revents & POLLIN) != 0)
            if (const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0)
                watched.push_back({connection, POLLIN, 0});
        for (std::size_t i = 2; i < watched.size();) {
            // A read of zero or an error means the peer closed. The last entry is moved into slot
            // i and i stays, so the moved entry is checked in the same pass. New connections
            // arrive with revents 0 and are read from the next poll on.
            const bool closed = watched[i].revents != 0 && ::read(watched[i].fd, sink.data(), sink.size()) <= 0;
            if (closed) {
                ::close(watched[i].fd);
                watched[i] = watched.back();
                watched.pop_back();
            } else {
                ++i;
            }
        }
    }
    // Only connections are closed here; stop closes the eventfd and the listener after the join.
    for (std::size_t i = 2; i < watched.size(); ++i)
        ::close(watched[i].fd);
}

} // namespace radiosim
