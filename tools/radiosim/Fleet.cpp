/*
 * Builds a simulated radio fleet and runs it. generateFleet derives each radio's settings from a
 * seed, and loadFleet lays a fleet file's defaults, bands and per-radio overrides over them. Fleet
 * owns one RadioModel per radio and keeps parallel per-index vectors of ports, TLS servers, silent
 * listeners and TLS identities, all sized in the constructor. startRadio picks, from a radio's
 * faults, whether nothing listens, a silent listener listens, or a TLS HTTP server answers and
 * passes each request to the model. Fault changes, rekeys and upgrade reboots stop and restart
 * single radios, and command maps one text line onto these methods.
 */
#include "Fleet.h"

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

namespace radiosim {

std::expected<std::string, std::string> addressAfter(const std::string &first, int offset)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(first.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return std::unexpected("not an IPv4 address: " + first);
    if (a != 127)
        return std::unexpected("only loopback addresses (127.x.y.z) are served: " + first);
    unsigned long value = (static_cast<unsigned long>(b) << 16) | (c << 8) | d;
    value += static_cast<unsigned long>(offset);
    if (value > 0xFFFFFEul)
        return std::unexpected(std::string("address range runs past 127.255.255.254"));
    return "127." + std::to_string((value >> 16) & 0xFF) + "." + std::to_string((value >> 8) & 0xFF) + "." +
           std::to_string(value & 0xFF);
}

// Builds options.count radios from one seeded generator, so equal seeds and options give equal
// fleets. Each radio draws in a fixed order: channel, power, station count, then signal and noise
// per station. Reordering these draws changes every later radio. The first address past the range
// aborts the whole fleet.
std::expected<std::vector<RadioConfig>, std::string> generateFleet(const FleetOptions &options)
{
    std::vector<RadioConfig> radios;
    std::mt19937 rng(options.seed);
    const auto bands = defaultBands();
    for (int i = 0; i < options.count; ++i) {
        auto address = addressAfter(options.firstAddress, i);
        if (!address)
            return std::unexpected(address.error());
        RadioConfig r;
        r.address = *address;
        r.port = options.port;
        r.username = options.username;
        r.password = options.password;
        r.latencyMs = options.latencyMs;
        r.sessionTimeoutS = options.sessionTimeoutS;
        r.switchDelayMs = options.switchDelayMs;
        r.counterStart = options.counterStart;
        r.tls = options.tls;
        // A per-radio seed that differs for each index under one fleet seed.
        r.seed = options.seed * 7919u + static_cast<unsigned>(i);
        r.bands = bands;
        // Bands are assigned round-robin: with three bands, radios 0 and 3 get the first.
        const auto &band = bands[static_cast<std::size_t>(i) % bands.size()];
        r.band = band.model;
        r.model = "QM-" + band.model + "-2K-XR";
        r.hostname = "quill-" + std::to_string(i + 1);
        r.channel = band.channels[std::uniform_int_distribution<std::size_t>(0, band.channels.size() - 1)(rng)].number;
        // The band's third bandwidth, or its last when it lists fewer than three.
        r.bandwidth = band.bandwidths[std::min<std::size_t>(2, band.bandwidths.size() - 1)];
        // 1700 to 2500 mBm in steps of 100, i.e. 17 to 25 dBm.
        r.txPowerMbm = 1700 + 100 * std::uniform_int_distribution<int>(0, 8)(rng);
        // Zero to three stations, each with an empty MAC, a signal from -80 to -50 and a noise
        // floor from -98 to -92. The braced initialiser evaluates the two draws left to right, so
        // the order is fixed.
        const int stations = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int s = 0; s < stations; ++s)
            r.stations.push_back(StationSpec{"", std::uniform_int_distribution<int>(-80, -50)(rng),
                                             std::uniform_int_distribution<int>(-98, -92)(rng)});
        radios.push_back(std::move(r));
    }
    return radios;
}

// Reads a faults object key by key, leaving each missing key at its off value; anything that is
// not an object gives default faults. Several JSON keys differ from the fields they set, e.g.
// keepOldFirmware sets upgrade.keepOldVersion.
Faults faultsFromJson(const nlohmann::json &value)
{
    Faults f;
    if (!value.is_object())
        return f;
    f.unreachable = value.value("unreachable", false);
    f.blackHole = value.value("blackHole", false);
    f.tarpit = value.value("tarpit", false);
    f.slowMs = value.value("slowMs", 0);
    f.dropConnection = value.value("dropConnection", false);
    f.html500 = value.value("html500", false);
    f.invalidJson = value.value("invalidJson", false);
    f.emptyBody = value.value("emptyBody", false);
    f.hugeBodyBytes = value.value("hugeBodyBytes", std::size_t{0});
    // ubusStatus and execExitCode are set only when given as integers; otherwise they keep the
    // Faults default.
    if (value.contains("ubusStatus") && value["ubusStatus"].is_number_integer())
        f.ubusStatus = value["ubusStatus"].get<int>();
    f.commandRuntimeMs = value.value("commandRuntimeMs", 0);
    if (value.contains("execExitCode") && value["execExitCode"].is_number_integer())
        f.execExitCode = value["execExitCode"].get<int>();
    f.refuseDestroy = value.value("refuseDestroy", false);
    f.upgrade.refuseTest = value.value("refuseUpgradeTest", false);
    f.upgrade.neverBack = value.value("neverBackAfterUpgrade", false);
    f.upgrade.keepOldVersion = value.value("keepOldFirmware", false);
    f.upgrade.refuseWrite = value.value("refuseFileWrite", false);
    f.switchAnswerLost = value.value("switchAnswerLost", false);
    f.noBatch = value.value("noBatch", false);
    f.hideTxPower = value.value("hideTxPower", false);
    return f;
}

// Bands as a fleet file names them: the model text the radio reports, a run of channels
// 5 MHz apart per channel number, and the bandwidths.
std::vector<BandSpec> bandsFromJson(const nlohmann::json &list)
{
    std::vector<BandSpec> bands;
    for (const auto &b : list) {
        BandSpec band{b.at("model").get<std::string>(), {}, b.at("bandwidths").get<std::vector<int>>()};
        // Example: firstChannel 36, lastChannel 48, firstMhz 5180, step 4 gives 36/5180, 40/5200,
        // 44/5220, 48/5240. A step of zero or less gives no channels. A missing model, bandwidths
        // or channel bound throws from at().
        const int step = b.value("step", 1);
        for (int n = b.at("firstChannel").get<int>(), mhz = b.at("firstMhz").get<int>();
             n <= b.at("lastChannel").get<int>() && step > 0; n += step, mhz += 5 * step)
            band.channels.push_back({n, mhz});
        bands.push_back(std::move(band));
    }
    return bands;
}

// The fleet file holds optional defaults over the given options, optional bands and a required
// radios list. Each radio is first generated as generateFleet would build it, so unnamed values
// stay seeded, then its entry overrides keys one by one. JSON errors, including a missing radios
// key, come back as an error string instead of an exception.
std::expected<std::vector<RadioConfig>, std::string> loadFleet(const std::string &jsonText, const FleetOptions &options)
{
    try {
        const auto doc = nlohmann::json::parse(jsonText);
        FleetOptions base = options;
        if (const auto d = doc.find("defaults"); d != doc.end()) {
            base.port = d->value("port", base.port);
            base.username = d->value("username", base.username);
            base.password = d->value("password", base.password);
            base.latencyMs = d->value("latencyMs", base.latencyMs);
            base.sessionTimeoutS = d->value("sessionTimeoutS", base.sessionTimeoutS);
            base.switchDelayMs = d->value("switchDelayMs", base.switchDelayMs);
            base.tls.keepAlive = d->value("keepAlive", base.tls.keepAlive);
            base.counterStart = d->value("counterStart", base.counterStart);
        }
        const std::vector<BandSpec> fleetBands = bandsFromJson(doc.value("bands", nlohmann::json::array()));
        const auto &list = doc.at("radios");
        // One generated radio per entry, addressed from firstAddress upward. These generated
        // addresses must fit the range even when entries give their own.
        base.count = static_cast<int>(list.size());
        auto radios = generateFleet(base);
        if (!radios)
            return radios;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto &entry = list[i];
            RadioConfig &r = (*radios)[i];
            r.address = entry.value("address", r.address);
            r.port = entry.value("port", r.port);
            r.username = entry.value("username", r.username);
            r.password = entry.value("password", r.password);
            r.hostname = entry.value("hostname", r.hostname);
            r.model = entry.value("model", r.model);
            r.band = entry.value("band", r.band);
            r.channel = entry.value("channel", r.channel);
            r.bandwidth = entry.value("bandwidth", r.bandwidth);
            r.txPowerMbm = entry.value("txPowerMbm", r.txPowerMbm);
            r.latencyMs = entry.value("latencyMs", r.latencyMs);
            r.counterStart = entry.value("counterStart", r.counterStart);
            r.routesAsText = entry.value("routesAsText", r.routesAsText);
            r.firmwareVersion = entry.value("firmwareVersion", r.firmwareVersion);
            r.upgradeDownMs = entry.value("upgradeDownMs", r.upgradeDownMs);
            r.tls.tls12Only = entry.value("tls12Only", r.tls.tls12Only);
            r.tls.resumption = entry.value("resumption", r.tls.resumption);
            r.tls.keepAlive = entry.value("keepAlive", r.tls.keepAlive);
            // A count gives that many stations of good signal; a list sets each one's levels.
            if (const auto s = entry.find("stations"); s != entry.end() && s->is_number_integer()) {
                // Resizing keeps the generated stations already present and pads with good-signal
                // ones; a negative count gives none. E.g. 2 generated and a count of 4 keeps both
                // and adds two at -62/-95.
                r.stations.resize(static_cast<std::size_t>(std::max(0, s->get<int>())), StationSpec{"", -62, -95});
            } else if (s != entry.end() && s->is_array()) {
                r.stations.clear();
                for (const auto &station : *s)
                    r.stations.push_back(StationSpec{station.value("mac", std::string()), station.value("signal", -62),
                                                     station.value("noise", -95)});
            }
            // Without bands in the file, each radio keeps the defaults. With them, an entry's
            // bands list picks by model name, and an empty or missing list takes them all.
            if (!fleetBands.empty()) {
                const auto names = entry.value("bands", std::vector<std::string>());
                r.bands.clear();
                for (const auto &band : fleetBands)
                    if (names.empty() || std::find(names.begin(), names.end(), band.model) != names.end())
                        r.bands.push_back(band);
            }
            // Faults are replaced outright, not merged.
            r.faults = faultsFromJson(entry.value("faults", nlohmann::json::object()));
            // An overriding address must still be a loopback IPv4 address.
            if (auto ok = addressAfter(r.address, 0); !ok)
                return std::unexpected(ok.error());
        }
        return radios;
    } catch (const std::exception &e) {
        return std::unexpected(std::string("fleet file: ") + e.what());
    }
}

// One TLS identity is generated and put in every radio's slot; rekey later replaces a single slot.
// Server and silent slots start empty and are filled by startRadio.
Fleet::Fleet(std::vector<RadioConfig> radios, RequestLog log) : log_(std::move(log))
{
    identity_ = TlsIdentity::generate();
    for (auto &config : radios) {
        radios_.push_back(std::make_unique<RadioModel>(std::move(config)));
        // Ports are kept apart from the configs so the port actually bound can replace the
        // configured one.
        ports_.push_back(radios_.back()->config().port);
    }
    servers_.resize(radios_.size());
    silent_.resize(radios_.size());
    identities_.assign(radios_.size(), identity_);
}

Fleet::~Fleet()
{
    // Reboot threads are stopped first so none can restart a radio after stop has shut it down.
    stopReboots();
    stop();
}

// Sets the stop flag for good, so rebootAfterUpgrade starts no more threads, and wakes every
// sleeping reboot. Threads are swapped out under the lock but joined outside it, because each one
// takes rebootMutex_ again to finish its wait.
void Fleet::stopReboots()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(rebootMutex_);
        rebootsStopping_ = true;
        threads.swap(reboots_);
    }
    rebootWake_.notify_all();
    for (auto &thread : threads)
        thread.join();
}

// Called from a request handler; the work runs on its own thread so the handler returns without
// waiting. The thread takes the radio down, boots the model into its upgraded state, then waits
// upgradeDownMs or until stopReboots wakes it. neverBack leaves the radio down; otherwise the lock
// is released before startRadio so the restart does not block stopReboots.
void Fleet::rebootAfterUpgrade(std::size_t index)
{
    std::lock_guard lock(rebootMutex_);
    if (rebootsStopping_)
        return;
    reboots_.emplace_back([this, index] {
        RadioModel &model = *radios_[index];
        stopRadio(index);
        model.bootAfterUpgrade();
        const RadioConfig config = model.config();
        std::unique_lock wait(rebootMutex_);
        rebootWake_.wait_for(wait, std::chrono::milliseconds(config.upgradeDownMs),
                             [this] { return rebootsStopping_; });
        if (rebootsStopping_ || config.faults.upgrade.neverBack)
            return;
        wait.unlock();
        (void)startRadio(index);
    });
}

namespace {

// The order must match the status names in command, which are indexed by the enum's value.
enum class Presence { Answering, Closed, NoSynAnswer, TlsTarpit };

// One request on one line: "object" "method" (and a command with its parameters); a
// batch as its calls in brackets, so that one line is one HTTP request.
std::string describeCall(const nlohmann::json &request)
{
    // Anything without a params array of at least three entries shows as "?", including a body
    // that failed to parse. params[1] and params[2] are dumped as JSON, so strings keep their
    // quotes.
    if (!request.is_object() || !request.contains("params") || !request["params"].is_array() ||
        request["params"].size() < 3)
        return "?";
    const auto &p = request["params"];
    std::string what = p[1].dump() + " " + p[2].dump();
    if (p.size() >= 4 && p[3].is_object() && p[3].contains("command"))
        what += " " + p[3]["command"].dump() + " " + p[3].value("params", nlohmann::json::array()).dump();
    return what;
}

// A batch becomes its calls joined by ", " inside brackets. what.size() > 1 is true once anything
// follows the opening bracket.
std::string describeRequest(const nlohmann::json &request)
{
    if (!request.is_array())
        return describeCall(request);
    std::string what = "[";
    for (const auto &call : request)
        what += (what.size() > 1 ? ", " : "") + describeCall(call);
    return what + "]";
}

// When several are set, unreachable wins over blackHole, which wins over tarpit.
Presence presenceOf(const Faults &faults)
{
    if (faults.unreachable)
        return Presence::Closed;
    if (faults.blackHole)
        return Presence::NoSynAnswer;
    return faults.tarpit ? Presence::TlsTarpit : Presence::Answering;
}

} // namespace

// Passes the session id in params[0] of each call to sessionLog_. Calls without a string there,
// and session login calls, are skipped.
void Fleet::logSessions(std::size_t index, const nlohmann::json &request) const
{
    const auto one = [&](const nlohmann::json &call) {
        if (!call.is_object() || !call.contains("params") || !call["params"].is_array() || call["params"].size() < 3 ||
            !call["params"][0].is_string())
            return;
        const auto &p = call["params"];
        if (p[1] == "session" && p[2] == "login")
            return;
        sessionLog_(index, p[0].get<std::string>());
    };
    if (request.is_array()) {
        for (const auto &call : request)
            one(call);
    } else {
        one(request);
    }
}

// Replaces any previous silent listener and stores the port it bound, so a later start reuses it.
std::expected<void, std::string> Fleet::startSilent(std::size_t index, Silence silence)
{
    silent_[index] = std::make_unique<SilentRadio>(silence);
    auto bound = silent_[index]->start(radios_[index]->address(), ports_[index]);
    if (!bound)
        return std::unexpected(bound.error());
    ports_[index] = *bound;
    return {};
}

// Model waits are interrupted first so handlers blocked in them return and the server can stop.
// The server is only stopped and kept for reuse, while the silent listener is destroyed.
void Fleet::stopRadio(std::size_t index)
{
    radios_[index]->interruptWaits();
    if (servers_[index])
        servers_[index]->stop();
    silent_[index].reset();
}

bool Fleet::listening(std::size_t index) const
{
    return (servers_[index] && servers_[index]->running()) || (silent_[index] && silent_[index]->running());
}

// Closed radios open nothing and still count as started. For an answering radio the server and its
// handler are built once and reused on every later start. The identity slot read at that build is
// replaced later only through rekey's setIdentity.
std::expected<void, std::string> Fleet::startRadio(std::size_t index)
{
    RadioModel *model = radios_[index].get();
    switch (presenceOf(model->faults())) {
    case Presence::Closed:
        return {};
    case Presence::NoSynAnswer:
        return startSilent(index, Silence::NoSynAnswer);
    case Presence::TlsTarpit:
        return startSilent(index, Silence::TlsTarpit);
    case Presence::Answering:
        break;
    }
    if (!servers_[index]) {
        auto handler = [this, model, index](const std::string &body) {
            // Logging comes before the size check, so even an oversized body is logged. A body
            // that does not parse yields a discarded value, which describes as "?".
            if (log_) {
                log_(model->address() + " " + describeRequest(nlohmann::json::parse(body, nullptr, false)));
            }
            if (sessionLog_)
                logSessions(index, nlohmann::json::parse(body, nullptr, false));
            // Bodies over kMaxRequestBodyBytes get 413 without reaching the model.
            if (body.size() > kMaxRequestBodyBytes)
                return Reply{413, "Request Entity Too Large", "text/plain"};
            Reply reply = model->handle(body);
            if (model->takeRebootRequest()) {
                // The web server dies with the processes sysupgrade stops: no answer arrives.
                reply.dropMidway = true;
                rebootAfterUpgrade(index);
            }
            return reply;
        };
        servers_[index] = std::make_unique<TlsHttpServer>(identities_[index], std::move(handler), model->config().tls);
    }
    // Undoes the interruptWaits of an earlier stopRadio before requests are accepted again.
    model->resumeWaits();
    auto bound = servers_[index]->start(model->address(), ports_[index]);
    if (!bound)
        return std::unexpected(bound.error());
    ports_[index] = *bound; // keeps an ephemeral port stable across restarts
    return {};
}

std::expected<void, std::string> Fleet::start()
{
    // identity_ is empty when key generation failed in the constructor.
    if (!identity_)
        return std::unexpected(std::string("could not generate a TLS key and certificate"));
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        // At the first radio that fails, every radio is stopped again so the fleet is not left
        // half started.
        if (auto ok = startRadio(i); !ok) {
            stop();
            return ok;
        }
    }
    return {};
}

void Fleet::stop()
{
    // Every model's waits are interrupted before any server stops, so no handler stays blocked
    // while others shut down.
    for (auto &radio : radios_)
        radio->interruptWaits();
    for (std::size_t i = 0; i < radios_.size(); ++i)
        stopRadio(i);
}

std::expected<void, std::string> Fleet::restart()
{
    stop();
    return start();
}

std::string Fleet::host(std::size_t index) const
{
    const std::string address = radios_.at(index)->address();
    // Port 443 is left out, so a radio on the default HTTPS port is named by its address alone.
    return ports_.at(index) == 443 ? address : address + ":" + std::to_string(ports_.at(index));
}

TlsCounters Fleet::tlsCounters(std::size_t index) const
{
    // Closed and silent radios have no server and report zero counters.
    return servers_.at(index) ? servers_[index]->counters() : TlsCounters{};
}

std::string Fleet::publicKeyPin(std::size_t index) const
{
    const auto &identity = identities_.at(index);
    return identity ? identity->publicKeyPin() : std::string();
}

// Gives one radio a fresh identity made for its address. With no server yet, the identity waits in
// its slot for startRadio. A running server is stopped, given the identity and started again; a
// stopped one only takes the identity.
std::expected<void, std::string> Fleet::rekey(std::size_t index)
{
    auto fresh = TlsIdentity::generate(radios_.at(index)->address());
    if (!fresh)
        return std::unexpected(std::string("could not generate a TLS key and certificate"));
    identities_[index] = fresh;
    if (!servers_[index])
        return {};
    const bool wasRunning = servers_[index]->running();
    if (wasRunning) {
        radios_[index]->interruptWaits();
        servers_[index]->stop();
    }
    servers_[index]->setIdentity(std::move(fresh));
    return wasRunning ? startRadio(index) : std::expected<void, std::string>{};
}

void Fleet::setFaults(std::size_t index, const Faults &faults)
{
    RadioModel &model = *radios_.at(index);
    const Presence before = presenceOf(model.faults());
    model.setFaults(faults);
    const Presence after = presenceOf(faults);
    // Restarts only when the kind of presence changes, or when a radio that should listen is not
    // listening. E.g. adding slowMs to an answering radio leaves the socket alone, while clearing
    // unreachable starts its server.
    if (after == before && (after == Presence::Closed || listening(index)))
        return;
    stopRadio(index);
    (void)startRadio(index);
}

// Matches "all", a bare address (every port on it) or a host string as host() prints it.
std::vector<std::size_t> Fleet::select(const std::string &which) const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < radios_.size(); ++i)
        if (which == "all" || radios_[i]->address() == which || host(i) == which)
            out.push_back(i);
    return out;
}

// Parses up to four words (verb, target, name, value); missing words stay empty. status and
// restart ignore the target, and every other verb needs it to match at least one radio. Each reply
// ends in a newline and starts with "ok" or "error", except the status and key listings.
std::string Fleet::command(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, which, name, value;
    in >> verb >> which >> name >> value;
    if (verb == "status") {
        std::string out;
        for (std::size_t i = 0; i < radios_.size(); ++i) {
            const char *const presence[] = {" up", " unreachable", " black-hole", " tarpit"};
            // The enum's value indexes these names, so their order must follow Presence.
            out += host(i) + presence[static_cast<int>(presenceOf(radios_[i]->faults()))] +
                   " requests=" + std::to_string(radios_[i]->requestCount()) +
                   " sessions=" + std::to_string(radios_[i]->liveSessions()) +
                   " logins=" + std::to_string(radios_[i]->loginCount()) +
                   " handshakes=" + std::to_string(tlsCounters(i).connections) +
                   " resumed=" + std::to_string(tlsCounters(i).resumed) + "\n";
        }
        return out;
    }
    if (verb == "restart") {
        auto ok = restart();
        return ok ? "ok\n" : "error " + ok.error() + "\n";
    }
    const auto targets = select(which);
    if (targets.empty())
        return "error unknown radio '" + which + "'\n";
    if (verb == "expire") {
        for (auto i : targets)
            radios_[i]->expireSessions();
        return "ok\n";
    }
    // Rekeys each target and stops at the first failure, leaving earlier ones rekeyed. It then
    // falls through to key to print the new pins.
    if (verb == "rekey") {
        for (auto i : targets)
            if (auto ok = rekey(i); !ok)
                return "error " + ok.error() + "\n";
        verb = "key";
    }
    if (verb == "key") {
        std::string out;
        for (auto i : targets)
            out += host(i) + " " + publicKeyPin(i) + "\n";
        return out;
    }
    if (verb == "clear") {
        for (auto i : targets)
            setFaults(i, Faults{});
        return "ok\n";
    }
    if (verb == "signal") {
        // signal ADDRESS DBM [STATION]: STATION counts from 1; without it every station.
        char *end = nullptr;
        const long dbm = std::strtol(name.c_str(), &end, 10);
        // The whole word must be a number from -120 to 0 dBm.
        if (name.empty() || *end != '\0' || dbm < -120 || dbm > 0)
            return "error signal needs a level in dBm from -120 to 0\n";
        std::optional<std::size_t> station;
        if (!value.empty()) {
            // atoi gives 0 for a non-number, which is rejected like any count below 1.
            const int n = std::atoi(value.c_str());
            if (n < 1)
                return "error unknown station '" + value + "'\n";
            station = static_cast<std::size_t>(n - 1);
        }
        // Targets handled before one without that station keep their new level.
        for (auto i : targets)
            if (!radios_[i]->pinStationSignal(station, static_cast<int>(dbm)))
                return "error unknown station '" + value + "'\n";
        return "ok\n";
    }
    if (verb != "fault")
        return "error unknown command '" + verb + "'\n";
    // Each fault is added to the radio's current faults, so faults pile up until clear. number is
    // 0 when no value is given.
    for (auto i : targets) {
        Faults f = radios_[i]->faults();
        const int number = value.empty() ? 0 : std::atoi(value.c_str());
        // The name is the same for every target, so an unknown name fails on the first target
        // before anything changes.
        if (name == "unreachable")
            f.unreachable = true;
        else if (name == "black-hole")
            f.blackHole = true;
        else if (name == "tarpit")
            f.tarpit = true;
        else if (name == "slow")
            f.slowMs = number;
        else if (name == "drop")
            f.dropConnection = true;
        else if (name == "html500")
            f.html500 = true;
        else if (name == "invalid-json")
            f.invalidJson = true;
        else if (name == "empty-body")
            f.emptyBody = true;
        else if (name == "huge-body")
            f.hugeBodyBytes = number > 0 ? static_cast<std::size_t>(number) : 10'000'000;
        else if (name == "ubus-status")
            f.ubusStatus = number;
        else if (name == "command-runtime")
            f.commandRuntimeMs = number;
        else if (name == "exec-exit")
            f.execExitCode = number;
        else if (name == "switch-answer-lost")
            f.switchAnswerLost = true;
        else if (name == "refuse-destroy")
            f.refuseDestroy = true;
        else if (name == "refuse-upgrade-test")
            f.upgrade.refuseTest = true;
        else if (name == "never-back")
            f.upgrade.neverBack = true;
        else if (name == "keep-old-firmware")
            f.upgrade.keepOldVersion = true;
        else if (name == "refuse-file-write")
            f.upgrade.refuseWrite = true;
        else if (name == "upgrade-down") {
            // upgrade-down and latency change the model directly and skip setFaults.
            radios_[i]->setUpgradeDownMs(number);
            continue;
        } else if (name == "no-batch")
            f.noBatch = true;
        else if (name == "hide-txpower")
            f.hideTxPower = true;
        else if (name == "latency") {
            radios_[i]->setLatency(number);
            continue;
        } else
            return "error unknown fault '" + name + "'\n";
        // setFaults restarts the listener only when presence changes, as for unreachable,
        // black-hole or tarpit.
        setFaults(i, f);
    }
    return "ok\n";
}

} // namespace radiosim
