#pragma once

#include <TlsHttpServer.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qmtest {

// An HTTPS endpoint on 127.0.0.1 (ephemeral port) that answers with scripted
// replies and remembers every request body it received.
class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();

    void reply(radiosim::Reply reply);       // queued; used once
    void replyAlways(radiosim::Reply reply); // used whenever the queue is empty
    std::vector<std::string> bodies() const;
    std::string url() const; // https://127.0.0.1:PORT/ubus
    bool started() const { return port_ > 0; }

private:
    radiosim::Reply next(const std::string &body);

    mutable std::mutex mutex_;
    std::deque<radiosim::Reply> queue_;
    radiosim::Reply fallback_;
    std::vector<std::string> bodies_;
    radiosim::TlsHttpServer server_;
    int port_ = 0;
};

// Accepts TCP connections into its backlog and never answers.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    std::string url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening on it.
int closedPort();

radiosim::Reply jsonReply(const std::string &body, int status = 200);

} // namespace qmtest

#include <Fleet.h>

#include <memory>

namespace qmtest {

// A simulated fleet on loopback with ephemeral ports, started; null when it could not start.
// `tweak` may adjust the generated radios (stations, faults, delays) before they listen;
// `log` hears every request the radios answer (on their connection threads).
std::unique_ptr<radiosim::Fleet> startFleet(const std::string &firstAddress, int count,
                                            const std::function<void(std::vector<radiosim::RadioConfig> &)> &tweak = {},
                                            radiosim::Fleet::RequestLog log = {});

} // namespace qmtest
