#pragma once

#include "Error.h"
#include "Records.h"
#include "Refresh.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velkor {

enum class Service : std::int32_t {
    Network = 0,
    Diffserv = 1,
    AcsMultiband = 2,
    Socat = 3,
    Firewall = 4,
};

// The code of the Network error a request fails with when the radio presents another
// public key than the pinned one (libcurl's CURLE_SSL_PINNEDPUBKEYNOTMATCH). Nothing
// was sent.
inline constexpr int kPeerKeyMismatch = 90;

// Parses the text report of the wireless interface ("iw wlan0 info").
WirelessInfo parseWirelessInfo(const std::string &report);

// Client of one radio's ubus JSON-RPC endpoint. Used by one thread at a time.
class Velkor {
public:
    Velkor(const std::string &host, bool formatUrl);
    ~Velkor();

    Velkor(const Velkor &) = delete;
    Velkor &operator=(const Velkor &) = delete;

    // Session and transport
    std::expected<void, Error> authenticate(std::string user, std::string password);
    std::expected<void, Error> authenticate();
    // Keeps the current session alive with a check that renews it on the radio, and
    // logs in again only when the radio no longer knows it (or cannot tell). A session
    // that a new log-in replaces is destroyed where the radio's access rules allow it.
    std::expected<void, Error> keepSession();
    // Destroys the current session on the radio (where its access rules allow it) instead
    // of leaving it open until it expires, and forgets it. Bounded by the stop flag.
    void endSession();
    std::expected<std::string_view, Error> getToken() const;
    static json requestBuilder(const json &params);
    std::expected<json, Error> sendRequest(const json &request) const;
    void sendRequestNoWait(const json &request) const;
    std::expected<json, Error> parseResponse(const json &answer, RpcResFormatFlags flags) const;

    const std::string &endpoint() const { return url; }
    // A flag owned by the caller that, once raised, stops this client's requests:
    // none is started and one in flight ends at once with a Network error.
    void setStopFlag(const std::atomic<bool> *flag) { stop = flag; }

    // Every request requires this public key of the radio ("sha256//" and the base64
    // SHA-256 of its SubjectPublicKeyInfo); empty requires none.
    void setPinnedKey(std::string key) { pin = std::move(key); }
    const std::string &pinnedKey() const { return pin; }
    // The key the radio presents now, in the same form; nothing is sent to it.
    std::expected<std::string, Error> presentedKey() const;

    // One refresh: the session check and the reads `plan` names as one JSON-RPC batch,
    // one HTTPS request, when batching is on and the radio takes batches; single calls
    // otherwise. A radio that answers a batch with anything but an array is remembered
    // and gets single calls from then on. An element answered "session gone" makes the
    // client log in once and send the batch once more.
    RefreshResults refresh(const RefreshPlan &plan);
    void setBatching(bool on) { batching = on; }
    bool batchesRefused() const { return batchRefused; }
    // The largest batch a refresh sends: the session check, the board, the interface
    // report, the models file and the station list.
    static constexpr int kMaxBatchCalls = 5;

    // Status queries
    std::expected<Firmware, Error> getFirmware() const;
    std::expected<WirelessInfo, Error> getWirelessInfo() const;
    std::expected<std::vector<Association>, Error> getAssociations() const;
    std::expected<Ip, Error> getIp() const;
    std::expected<LinkState, Error> getLinkState() const;
    std::expected<std::pair<double, double>, Error> getGps() const;
    std::expected<json, Error> getTempVoltage() const;
    std::expected<int, Error> getTemperature() const;
    std::expected<int, Error> getBattery() const;
    std::expected<std::vector<SupportedFrequencies>, Error> getAllSupportedFrequencies() const;

    // Settings
    std::expected<void, Error> setMcs(std::optional<int> mcs) const;
    std::expected<int, Error> getMcs() const;
    std::expected<void, Error> setPower(std::optional<int> power, bool dBm) const;
    std::expected<int, Error> getPower() const;
    std::expected<void, Error> setFrequency(const std::string &band, const std::string &channel,
                                            const std::string &bandwidth) const;
    // The same change, sent and answered: success means the radio ran the switch and said so.
    // A radio whose link moves with the change may never get its answer through.
    std::expected<void, Error> setFrequencyAnswered(const std::string &band, const std::string &channel,
                                                    const std::string &bandwidth) const;
    std::expected<void, Error> setFrequencyGlobal(const std::string &model, const std::string &frequency,
                                                  const std::string &bandwidth, int count) const;
    std::expected<Frequency, Error> getFrequency() const;
    std::expected<void, Error> setDistance(int distance) const;
    std::expected<int, Error> getDistance() const;
    std::expected<void, Error> setTransport(std::string transport) const;
    std::expected<std::string, Error> getTransport() const;
    std::expected<void, Error> serviceRestart(Service service) const;

private:
    json ubusCall(const std::string &object, const std::string &method, const json &arguments) const;
    json command(const std::string &program, const std::vector<std::string> &arguments) const;
    std::expected<json, Error> query(const json &request, RpcResFormatFlags flags) const;
    std::expected<std::string, Error> commandOutput(const std::string &program,
                                                    const std::vector<std::string> &arguments) const;
    std::expected<void, Error> sendCommand(const std::string &program, const std::vector<std::string> &arguments) const;
    std::expected<int, Error> readTempVoltageMember(const char *member, const char *missing,
                                                    const char *notString) const;
    void traceUrl() const;
    void destroySession(const std::string &session) const;
    json sessionCheckCall() const;
    // Whether a failed session check is mended by logging in again.
    static bool loginWouldMend(const Error &error);
    // Logs in again in place of a session the radio no longer knows, destroying that one.
    std::expected<void, Error> renewLogin();
    RefreshResults refreshOneByOne(const RefreshPlan &plan);
    // Sends `calls` as one batch; each element's answer parsed as a single call's
    // answer. Nothing (and the radio marked) when the radio does not take batches.
    std::expected<std::optional<std::vector<Result<json>>>, Error> sendBatch(const std::vector<json> &calls);

    std::string token;
    std::string url;
    std::string username;
    std::string password;
    const std::atomic<bool> *stop = nullptr;
    std::string pin;
    bool batching = batchingEnabled();
    bool batchRefused = false;
};

} // namespace Velkor
