#pragma once

#include <expected>
#include <string>
#include <thread>

namespace radiosim {

// How a radio that is there but never answers looks from the client's end.
enum class Silence {
    // No answer to SYN: out of range behind a router that drops its packets. The
    // listening socket's accept queue is kept full, so the kernel drops every SYN.
    NoSynAnswer,
    // The connection is accepted and everything sent is read, but nothing comes back:
    // the TLS hello stays unanswered (a hung or hostile radio).
    TlsTarpit,
};

class SilentRadio {
public:
    explicit SilentRadio(Silence silence) : silence_(silence) {}
    ~SilentRadio();

    // Binds and starts; returns the bound port (useful with port 0).
    std::expected<int, std::string> start(const std::string &address, int port);
    void stop();
    bool running() const { return listener_ >= 0; }
    Silence silence() const { return silence_; }

    SilentRadio(const SilentRadio &) = delete;
    SilentRadio &operator=(const SilentRadio &) = delete;

private:
    void swallow(); // tarpit thread: accepts, reads and discards, closes on the peer's close

    Silence silence_;
    int listener_ = -1;
    int filler_ = -1; // the one connection that keeps the accept queue full
    int wake_ = -1;   // eventfd that ends the tarpit thread
    std::thread thread_;
};

} // namespace radiosim
