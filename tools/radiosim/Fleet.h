#pragma once

#include "RadioModel.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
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

    // Starts every radio that is not switched unreachable.
    std::expected<void, std::string> start();
    void stop();
    std::expected<void, std::string> restart();

    std::size_t size() const { return radios_.size(); }
    RadioModel &radio(std::size_t index) { return *radios_.at(index); }
    // The host text a client puts into "https://{}/ubus": the address, with ":port" unless it is 443.
    std::string host(std::size_t index) const;

    void setFaults(std::size_t index, const Faults &faults);
    TlsCounters tlsCounters(std::size_t index) const;

    // One line of the control protocol (stdin or the control port); returns the reply text.
    std::string command(const std::string &line);

private:
    std::expected<void, std::string> startRadio(std::size_t index);
    std::vector<std::size_t> select(const std::string &which) const;

    std::shared_ptr<const TlsIdentity> identity_;
    std::vector<std::unique_ptr<RadioModel>> radios_;
    std::vector<std::unique_ptr<TlsHttpServer>> servers_;
    std::vector<int> ports_;
    RequestLog log_;
};

} // namespace radiosim
