#pragma once

#include "RadioUpgrade.h"
#include "TlsHttpServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace radiosim {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct ChannelSpec {
    int number = 0; // "freq" in the models file
    int mhz = 0;    // "ch" in the models file
};

struct BandSpec {
    std::string model; // band identifier, e.g. "2450"
    std::vector<ChannelSpec> channels;
    std::vector<int> bandwidths;
};

struct Faults {
    bool unreachable = false;
    bool blackHole = false; // listens, but drops every SYN (no connection is ever made)
    bool tarpit = false;    // accepts connections and never answers, not even the TLS hello
    int slowMs = 0;
    bool dropConnection = false;
    bool html500 = false;
    bool invalidJson = false;
    bool emptyBody = false;
    std::size_t hugeBodyBytes = 0; // answers every call with a well-formed body of this size
    std::optional<int> ubusStatus;
    int commandRuntimeMs = 0;        // how long "file exec" commands take; over 3 s gives status 7
    std::optional<int> execExitCode; // every "file exec" command fails with this exit code, changing nothing
    bool refuseDestroy = false;      // access rules without "session" "destroy", as on many radios
    UpgradeFaults upgrade;
    bool switchAnswerLost = false;   // a band switch is carried out, but its answer is cut off midway
                                     // (the link moved to the new channel under the reply)
    bool noBatch = false;            // an older web server: a JSON-RPC batch is answered with one error
    bool hideTxPower = false;        // the interface report leaves out its txpower line, as some drivers do
};

struct StationSpec {
    std::string mac;
    int signal = -60;
    int noise = -95;
    bool pinned = false; // set by the control command `signal`: no drift
};

struct RadioConfig {
    std::string address = "127.0.50.1";
    int port = 443;
    std::string username = "admin";
    std::string password = "admin";
    std::string hostname = "radio";
    std::string model = "QM-2450-2K-XR";
    std::string band = "2450";
    int channel = 6;
    int bandwidth = 20;
    int txPowerMbm = 2300;
    std::vector<BandSpec> bands;
    std::vector<StationSpec> stations;
    int latencyMs = 0;
    int sessionTimeoutS = 300;
    int switchDelayMs = 2000;
    // Bytes the stations had carried before the simulator started: a busy link passes 2^32 in minutes.
    std::int64_t counterStart = 0;
    // Routes, IPv6 prefixes and neighbours listed as texts ("ADDRESS/MASK", "ADDRESS")
    // instead of the real stack's objects.
    bool routesAsText = false;
    std::string firmwareVersion = "3.4.1";
    // How long the radio is silent while sysupgrade writes its image and it boots.
    int upgradeDownMs = 3000;
    unsigned seed = 1;
    Faults faults;
    TlsSettings tls;
};

std::vector<BandSpec> defaultBands();

// The state of one simulated radio and its answers to ubus JSON-RPC calls.
class RadioModel {
public:
    explicit RadioModel(RadioConfig config);

    // Answers one HTTP request body, applying latency and faults.
    Reply handle(const std::string &body);

    // Interrupts every wait (latency, slow faults) so the server can stop at once.
    void interruptWaits();
    void resumeWaits();

    void setFaults(const Faults &faults);
    void setLatency(int latencyMs);
    Faults faults() const;
    void expireSessions();
    // Holds station `station` (0-based; all when none) at `dbm`; false when there is no such station.
    bool pinStationSignal(std::optional<std::size_t> station, int dbm);
    std::string address() const { return config_.address; }
    RadioConfig config() const;

    // Snapshot of values the tests read back.
    int txPowerMbm() const;
    int channel(); // applies a band switch that is due
    std::optional<int> fixedMcs() const;
    int requestCount() const;
    int liveSessions(); // forgets the sessions that have expired
    int loginCount() const;

    // Firmware upgrade: whether sysupgrade started since the last call (the server is to
    // go silent now), and the boot that follows: every session gone, settings kept.
    bool takeRebootRequest();
    void bootAfterUpgrade();
    void setUpgradeDownMs(int ms);
    std::string firmwareVersion() const;
    std::optional<std::size_t> storedFileBytes(const std::string &path) const;

private:
    // One call's answer with its faults applied; nothing when a wait was interrupted.
    std::optional<json> respond(const json &request, const Faults &faults);
    std::optional<json> respondToBatch(const json &calls, const Faults &faults);
    json answer(const json &request);
    json login(const json &arguments);
    json sessionCall(const json &id, const std::string &session, const std::string &method, const json &arguments);
    void dropExpiredSessions();
    json exec(const json &arguments);
    json execResult(int code, const std::string &out, const std::string &err = {});
    json firmware() const;
    json assoclist();
    json ipStatus() const;
    std::string interfaceReport() const;
    std::string modelsFile() const;
    std::string linkState();
    json uciCommand(const std::vector<std::string> &params);
    json bandSwitch(const std::vector<std::string> &params);
    json chswitch(const json &arguments);
    const BandSpec *findBand(const std::string &model) const;
    int currentMhz() const;
    void applyPendingSwitch();
    void driftSignals();
    int mcsForStation(const StationSpec &station) const;
    bool sleepFor(int ms); // false when interrupted

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;

    RadioConfig config_;
    std::map<std::string, Clock::time_point> sessions_;
    std::mt19937 rng_;
    Clock::time_point lastDrift_;
    Clock::time_point bootTime_;
    std::optional<int> fixedMcs_;
    bool txPowerAuto_ = false;
    int distance_ = 1000;
    std::string transport_ = "tcp";
    struct PendingSwitch {
        Clock::time_point at;
        std::string band;
        int channel;
        int bandwidth;
    };
    std::optional<PendingSwitch> pending_;
    int requests_ = 0;
    int logins_ = 0;
    RadioUpgrade upgrade_;
};

} // namespace radiosim
