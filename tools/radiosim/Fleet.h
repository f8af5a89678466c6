#pragma once

#include "RadioModel.h"
#include "SilentRadio.h"

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace radiosim {

struct FleetOptions {
    int count = 1;
    std::string firstAddress = "127.0.50.1";
    int port = 443;
    std::string username = "admin";
    std::string password = "admin";
    int latencyMs = 0;
    unsigned seed = 1;
    int sessionTimeoutS = 300;
    int switchDelayMs = 2000;
    std::int64_t counterStart = 0;
    TlsSettings tls;
};

// The loopback address `offset` places after `first` (127.0.50.254 + 1 gives 127.0.51.0 and so on).
std::expected<std::string, std::string> addressAfter(const std::string &first, int offset);

// N radios that are alike but not identical: bands, channels, stations and signals vary with the seed.
std::expected<std::vector<RadioConfig>, std::string> generateFleet(const FleetOptions &options);

// A fleet description: {"defaults": {...}, "radios": [{...}, ...]}; see tools/radiosim/sample-fleet.json.
std::expected<std::vector<RadioConfig>, std::string> loadFleet(const std::string &jsonText,
                                                               const FleetOptions &options);

Faults faultsFromJson(const nlohmann::json &value);

class Fleet {
public:
    using RequestLog = std::function<void(const std::string &line)>;

    explicit Fleet(std::vector<RadioConfig> radios, RequestLog log = {});
    ~Fleet();

    Fleet(const Fleet &) = delete;
    Fleet &operator=(const Fleet &) = delete;

    // Starts every radio that is not switched unreachable; a black-holed or tarpit
    // radio listens without ever answering.
    std::expected<void, std::string> start();
    void stop();
    std::expected<void, std::string> restart();

    std::size_t size() const { return radios_.size(); }
    RadioModel &radio(std::size_t index) { return *radios_.at(index); }
    // The host text a client puts into "https://{}/ubus": the address, with ":port" unless it is 443.
    std::string host(std::size_t index) const;

    void setFaults(std::size_t index, const Faults &faults);
    TlsCounters tlsCounters(std::size_t index) const;
    // The pin of the key the radio serves ("sha256//BASE64").
    std::string publicKeyPin(std::size_t index) const;
    // A new key and certificate for the radio; a running radio restarts its listener with them.
    std::expected<void, std::string> rekey(std::size_t index);

    // Hears the session of every call but a log-in, with the radio's index: which clients
    // poll a radio, and when. Set before clients connect; called on the servers' threads.
    using SessionLog = std::function<void(std::size_t radio, const std::string &session)>;
    void setSessionLog(SessionLog log) { sessionLog_ = std::move(log); }

    // One line of the control protocol (stdin or the control port); returns the reply text.
    std::string command(const std::string &line);

private:
    std::expected<void, std::string> startRadio(std::size_t index);
    void logSessions(std::size_t index, const nlohmann::json &request) const;
    std::expected<void, std::string> startSilent(std::size_t index, Silence silence);
    // sysupgrade was started on the radio: it goes silent, boots, and (unless switched
    // never to) answers again after its down time. Runs on a thread of its own.
    void rebootAfterUpgrade(std::size_t index);
    void stopReboots();
    void stopRadio(std::size_t index);
    bool listening(std::size_t index) const;
    std::vector<std::size_t> select(const std::string &which) const;

    std::shared_ptr<const TlsIdentity> identity_;
    std::vector<std::shared_ptr<const TlsIdentity>> identities_; // per radio; identity_ until rekeyed
    std::vector<std::unique_ptr<RadioModel>> radios_;
    std::vector<std::unique_ptr<TlsHttpServer>> servers_;
    std::vector<std::unique_ptr<SilentRadio>> silent_; // set while a radio is black-holed or a tarpit
    std::vector<int> ports_;
    RequestLog log_;
    SessionLog sessionLog_;
    std::mutex rebootMutex_;
    std::condition_variable rebootWake_;
    bool rebootsStopping_ = false;
    std::vector<std::thread> reboots_;
};

} // namespace radiosim
