/*
 * Simulates one radio's JSON-RPC management endpoint over a shared, mutex-guarded state: the
 * radio's configuration, its sessions, a pending band switch, its link settings and the
 * firmware-upgrade model. handle takes a raw request body and applies the transport-level faults
 * first, outside the lock, so that sleeping requests do not block others. It then parses the body
 * and passes single calls or batches to respond. respond applies the per-call faults, takes mutex_
 * and calls answer. answer checks the call's shape and session, then routes by object and method
 * to helpers that read or change the state; those helpers assume the lock is held. Sleeps wait on
 * wake_, so interruptWaits cuts them short and the request ends as a bare 503. A band switch only
 * takes effect once its delay has passed, on the next call or channel() read.
 */
#include "RadioModel.h"

#include <algorithm>
#include <cstdio>

namespace radiosim {

namespace {

// Wraps a result in a JSON-RPC 2.0 success object that echoes the caller's id, which is null when
// the request carried none.
json envelope(const json &id, json result)
{
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// The codes passed in follow JSON-RPC: -32700 for a parse error, -32600 for an invalid request,
// -32601 for an unknown method and -32602 for invalid params. -32002 and -32000 are used for
// access denied and an unknown object.
json rpcError(const json &id, int code, const std::string &message)
{
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// Channel numbers and frequencies advance together at 5 MHz per channel number. For example,
// channels(149, 165, 4, 5745) gives 149/5745, 153/5765, 157/5785, 161/5805 and 165/5825. If first
// is greater than last, the list is empty.
std::vector<ChannelSpec> channels(int first, int last, int step, int firstMhz)
{
    std::vector<ChannelSpec> out;
    for (int n = first, mhz = firstMhz; n <= last; n += step, mhz += 5 * step)
        out.push_back({n, mhz});
    return out;
}

std::string macFor(const std::string &address, int index)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char text[32];
    std::snprintf(text, sizeof text, "02:51:%02x:%02x:%02x:%02x", b & 0xff, c & 0xff, d & 0xff, index & 0xff);
    return text;
}

// Elements that are not strings are dumped as JSON text, so a numeric 5 becomes "5" and still
// matches the string comparisons in exec. A missing or non-array "params" gives an empty list.
std::vector<std::string> stringParams(const json &arguments)
{
    std::vector<std::string> out;
    const auto it = arguments.find("params");
    if (it == arguments.end() || !it->is_array())
        return out;
    for (const auto &p : *it)
        out.push_back(p.is_string() ? p.get<std::string>() : p.dump());
    return out;
}

// Looks only at positions 1 and 2 of the raw request and needs at least three params, so it works
// before answer has validated the call's shape.
bool isExec(const json &request)
{
    const auto params = request.find("params");
    return params != request.end() && params->is_array() && params->size() >= 3 && (*params)[1] == "file" &&
           (*params)[2] == "exec";
}

// Used by handle to decide whether the switchAnswerLost fault should drop the connection after the
// answer has been built.
bool isBandSwitch(const json &request)
{
    if (!isExec(request))
        return false;
    const json &params = request["params"];
    return params.size() >= 4 && params[3].is_object() &&
           params[3].value("command", std::string()) == "/usr/share/simpleconfig/band_switching.sh";
}

} // namespace

// Used whenever a configuration lists no bands. Each band has its model name, its channels as
// built by channels(), and its allowed widths in MHz.
std::vector<BandSpec> defaultBands()
{
    return {
        {"2450", channels(1, 11, 1, 2412), {5, 10, 20, 40}},
        {"5800", channels(149, 165, 4, 5745), {10, 20, 40, 80}},
        {"4900", channels(20, 40, 4, 4920), {5, 10, 20}},
    };
}

RadioModel::RadioModel(RadioConfig config)
    : config_(std::move(config)), rng_(config_.seed), lastDrift_(Clock::now()), bootTime_(Clock::now()),
      upgrade_(config_.firmwareVersion)
{
    // Stations without a MAC get one from index i + 1, so the first station ends in :01 and never
    // collides with the interface's :00.
    if (config_.bands.empty())
        config_.bands = defaultBands();
    for (std::size_t i = 0; i < config_.stations.size(); ++i)
        if (config_.stations[i].mac.empty())
            config_.stations[i].mac = macFor(config_.address, static_cast<int>(i) + 1);
}

// interrupted_ stays set until resumeWaits. Until then every sleepFor returns false at once, so
// each delayed request ends as a 503 or an aborted batch.
void RadioModel::interruptWaits()
{
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    wake_.notify_all();
}

void RadioModel::resumeWaits()
{
    std::lock_guard lock(mutex_);
    interrupted_ = false;
}

// Waits with mutex_ released and returns true only if the whole time passes without an interrupt.
// With 0 ms it returns true unless the model is interrupted.
bool RadioModel::sleepFor(int ms)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_; });
}

void RadioModel::setFaults(const Faults &faults)
{
    std::lock_guard lock(mutex_);
    config_.faults = faults;
}

void RadioModel::setLatency(int latencyMs)
{
    std::lock_guard lock(mutex_);
    config_.latencyMs = latencyMs;
}

Faults RadioModel::faults() const
{
    std::lock_guard lock(mutex_);
    return config_.faults;
}

void RadioModel::expireSessions()
{
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

RadioConfig RadioModel::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}

int RadioModel::txPowerMbm() const
{
    std::lock_guard lock(mutex_);
    return config_.txPowerMbm;
}

// Not const because it first applies a pending switch that is due, so the channel reported after
// the delay reflects the switch even if no request has arrived since.
int RadioModel::channel()
{
    std::lock_guard lock(mutex_);
    applyPendingSwitch();
    return config_.channel;
}

std::optional<int> RadioModel::fixedMcs() const
{
    std::lock_guard lock(mutex_);
    return fixedMcs_;
}

int RadioModel::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool RadioModel::takeRebootRequest()
{
    std::lock_guard lock(mutex_);
    return upgrade_.takeRebootRequest();
}

// Boots the upgrade state, honouring the keepOldVersion fault. It also clears every session, so
// clients must log in again, and resets bootTime_, so uptime and the packet counters derived from
// it start over.
void RadioModel::bootAfterUpgrade()
{
    std::lock_guard lock(mutex_);
    upgrade_.boot(config_.faults.upgrade.keepOldVersion);
    sessions_.clear();
    bootTime_ = Clock::now();
}

void RadioModel::setUpgradeDownMs(int ms)
{
    std::lock_guard lock(mutex_);
    config_.upgradeDownMs = ms;
}

std::string RadioModel::firmwareVersion() const
{
    std::lock_guard lock(mutex_);
    return upgrade_.version();
}

std::optional<std::size_t> RadioModel::storedFileBytes(const std::string &path) const
{
    std::lock_guard lock(mutex_);
    return upgrade_.storedBytes(path);
}

// The caller must hold mutex_. A session expires when it has been idle for more than
// sessionTimeoutS since its last use, which answer refreshes. With a 300 s timeout, 300 s of
// idleness is kept and anything longer is dropped.
void RadioModel::dropExpiredSessions()
{
    const auto now = Clock::now();
    std::erase_if(sessions_, [&](const auto &entry) {
        return now - entry.second > std::chrono::seconds(config_.sessionTimeoutS);
    });
}

// Prunes first, so the count excludes sessions that have expired but were not yet touched.
int RadioModel::liveSessions()
{
    std::lock_guard lock(mutex_);
    dropExpiredSessions();
    return static_cast<int>(sessions_.size());
}

int RadioModel::loginCount() const
{
    std::lock_guard lock(mutex_);
    return logins_;
}

// Faults and latency are copied under the lock, and the sleeps run without it so other requests
// can proceed. requests_ counts every body, including faulted ones.
Reply RadioModel::handle(const std::string &body)
{
    Faults faults;
    int latency = 0;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        faults = config_.faults;
        latency = config_.latencyMs;
    }
    // The faults below are checked in a fixed order and the first that applies wins. All of them
    // act before parsing, so even a well-formed request gets the faulty reply.
    if (latency > 0 && !sleepFor(latency))
        return Reply{503, "", "text/plain"};
    if (faults.slowMs > 0 && !sleepFor(faults.slowMs))
        return Reply{503, "", "text/plain"};
    if (faults.html500)
        return Reply{500,
                     "<html><head><title>500 Internal Server Error</title></head>"
                     "<body><h1>500 Internal Server Error</h1></body></html>",
                     "text/html"};
    if (faults.emptyBody)
        return Reply{200, "", "application/json"};
    if (faults.hugeBodyBytes > 0) {
        // Valid JSON of the asked size: a client must refuse it for its size alone.
        const std::string frame = R"({"jsonrpc":"2.0","id":1,"result":[0,{"stdout":""}]})";
        // The x's go before the frame's last four characters, which puts them between the quotes
        // of "stdout". The body stays valid JSON and its length is exactly hugeBodyBytes. If the
        // asked size is not larger than the frame, the bare frame is sent.
        std::string huge = frame;
        if (faults.hugeBodyBytes > frame.size())
            huge.insert(frame.size() - 4, faults.hugeBodyBytes - frame.size(), 'x');
        return Reply{200, std::move(huge), "application/json"};
    }
    if (faults.invalidJson)
        return Reply{200, R"({"jsonrpc":"2.0","id":1,"result":[0,{"board_name":)", "application/json"};

    // An unparsable body still gets HTTP 200, carrying a JSON-RPC parse error with a null id.
    json request;
    try {
        request = json::parse(body);
    } catch (const std::exception &) {
        return Reply{200, rpcError(nullptr, -32700, "Parse error").dump()};
    }
    // Only arrays are treated as batches. Any other JSON value goes to respond, where a non-object
    // gets "Method not found". A missing result means a sleep was interrupted.
    const auto result = request.is_array() ? respondToBatch(request, faults) : respond(request, faults);
    if (!result)
        return Reply{503, "", "text/plain"};
    // The replace handler keeps dump from throwing on invalid UTF-8 in strings. When
    // switchAnswerLost applies, the switch itself was already recorded in pending_; only the
    // answer is lost to the client.
    return Reply{200, result->dump(-1, ' ', false, json::error_handler_t::replace), "application/json",
                 faults.dropConnection || (faults.switchAnswerLost && isBandSwitch(request))};
}

// As the radios' web server does: the calls run one after another, each answer (or
// error) in its call's place; an empty batch or an element that is not an object is
// an invalid request. An older server without batches fails the whole body instead.
std::optional<json> RadioModel::respondToBatch(const json &calls, const Faults &faults)
{
    // With noBatch, even a well-formed batch is answered as a single parse error.
    if (faults.noBatch)
        return rpcError(nullptr, -32700, "Parse error");
    if (calls.empty())
        return rpcError(nullptr, -32600, "Invalid Request");
    json answers = json::array();
    for (const json &call : calls) {
        if (!call.is_object()) {
            answers.push_back(rpcError(nullptr, -32600, "Invalid Request"));
            continue;
        }
        // Each element goes through respond on its own, so the lock is released between calls. One
        // interrupted element abandons the whole batch and yields a 503.
        auto answered = respond(call, faults);
        if (!answered)
            return std::nullopt;
        answers.push_back(std::move(*answered));
    }
    return answers;
}

std::optional<json> RadioModel::respond(const json &request, const Faults &faults)
{
    const json id = request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
    // A ubusStatus fault answers every call with that status alone, without checking the session
    // or running anything.
    if (faults.ubusStatus)
        return envelope(id, json::array({*faults.ubusStatus}));

    // The sleep is capped at 3000 ms. For example, 5000 sleeps 3 s and returns status 7, while
    // 2000 sleeps 2 s and then runs the command normally.
    if (faults.commandRuntimeMs > 0 && isExec(request)) {
        // A command that would outlive ubus' 3 s exec limit is cut off there.
        if (!sleepFor(std::min(faults.commandRuntimeMs, 3000)))
            return std::nullopt;
        if (faults.commandRuntimeMs > 3000)
            return envelope(id, json::array({7}));
    }

    // Held for the rest of the call. answer and all its helpers touch config_, sessions_ and
    // pending_ directly.
    std::lock_guard lock(mutex_);
    return answer(request);
}

json RadioModel::answer(const json &request)
{
    const json id = request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
    if (!request.is_object() || request.value("method", json()) != "call")
        return rpcError(id, -32601, "Method not found");
    const auto params = request.find("params");
    // A call must carry exactly four params: session, object and method as strings, plus an
    // arguments object.
    if (params == request.end() || !params->is_array() || params->size() != 4 || !(*params)[0].is_string() ||
        !(*params)[1].is_string() || !(*params)[2].is_string() || !(*params)[3].is_object())
        return rpcError(id, -32602, "Invalid params");

    const std::string session = (*params)[0];
    const std::string object = (*params)[1];
    const std::string method = (*params)[2];
    const json &arguments = (*params)[3];

    // Applied before the login check, so a log-in after the delay also sees the new band.
    applyPendingSwitch();

    if (object == "session" && method == "login")
        return envelope(id, login(arguments));

    const auto now = Clock::now();
    const auto it = sessions_.find(session);
    // An expired session is erased and refused. A valid one gets its timestamp refreshed, so the
    // timeout measures idle time rather than age.
    if (it == sessions_.end() || now - it->second > std::chrono::seconds(config_.sessionTimeoutS)) {
        if (it != sessions_.end())
            sessions_.erase(it);
        return rpcError(id, -32002, "Access denied");
    }
    it->second = now;

    if (object == "session")
        return sessionCall(id, session, method, arguments);
    // A known object with an unknown method falls through to "Method not found" at the end. Only
    // an unknown object gets "Object not found".
    if (object == "system") {
        if (method == "board")
            return envelope(id, json::array({0, firmware()}));
    } else if (object == "iwinfo") {
        if (method == "assoclist") {
            // Only wlan0 is recognised; any other device gets status 2.
            if (arguments.value("device", std::string()) != "wlan0")
                return envelope(id, json::array({2}));
            return envelope(id, json::array({0, assoclist()}));
        }
    } else if (object == "network.interface.wan2") {
        if (method == "status")
            return envelope(id, json::array({0, ipStatus()}));
    } else if (object == "message-system") {
        if (method == "chswitch")
            return envelope(id, chswitch(arguments));
    } else if (object == "file") {
        // The execExitCode fault fails every exec, including the upgrade commands; write and md5
        // are not affected.
        if (method == "exec" && config_.faults.execExitCode)
            return envelope(
                id, execResult(*config_.faults.execExitCode, "", "command failed: Operation not permitted (-1)\n"));
        if (method == "exec")
            return envelope(id, exec(arguments));
        if (method == "write")
            return envelope(id, upgrade_.write(arguments, config_.faults.upgrade));
        if (method == "md5")
            return envelope(id, upgrade_.md5(arguments));
    } else {
        return rpcError(id, -32000, "Object not found");
    }
    return rpcError(id, -32601, "Method not found");
}

// The web server hands the caller's own session to the session object, so a
// session can only examine or destroy itself.
json RadioModel::sessionCall(const json &id, const std::string &session, const std::string &method,
                             const json &arguments)
{
    // Grants every access except destroying the session while refuseDestroy is set.
    const auto allowed = [this](const std::string &object, const std::string &function) {
        return !(config_.faults.refuseDestroy && object == "session" && function == "destroy");
    };
    if (method == "access") {
        const auto object = arguments.find("object");
        const auto function = arguments.find("function");
        // With both object and function given, the answer is a single boolean. Otherwise the full
        // ACL listing is returned.
        if (object != arguments.end() && object->is_string() && function != arguments.end() && function->is_string())
            return envelope(id, json::array({0, {{"access", allowed(*object, *function)}}}));
        return envelope(id, json::array({0, {{"access-group", {{"quillos-admin", {"read", "write"}}}},
                                             {"ubus", {{"*", {"*"}}}}}}));
    }
    if (method == "destroy") {
        if (!allowed("session", "destroy"))
            return rpcError(id, -32002, "Access denied");
        // Only the caller's own session is erased; any further call with it is denied.
        sessions_.erase(session);
        return envelope(id, json::array({0}));
    }
    return rpcError(id, -32601, "Method not found");
}

json RadioModel::login(const json &arguments)
{
    const auto user = arguments.find("username");
    const auto pass = arguments.find("password");
    // Missing or non-string credentials give status 2, and wrong ones give status 6. logins_
    // counts only successful log-ins.
    if (user == arguments.end() || pass == arguments.end() || !user->is_string() || !pass->is_string())
        return json::array({2});
    if (*user != config_.username || *pass != config_.password)
        return json::array({6});

    // The token is 32 hex digits drawn from rng_, so a given seed yields the same token sequence.
    // Expired sessions are pruned before the new one is stored.
    static const char digits[] = "0123456789abcdef";
    std::string token(32, '0');
    std::uniform_int_distribution<int> pick(0, 15);
    for (char &c : token)
        c = digits[pick(rng_)];
    dropExpiredSessions();
    sessions_[token] = Clock::now();
    ++logins_;
    return json::array(
        {0, json{{"ubus_rpc_session", token},
                 {"timeout", config_.sessionTimeoutS},
                 {"expires", config_.sessionTimeoutS},
                 {"acls", {{"access-group", {{"quillos-admin", {"read", "write"}}}}, {"ubus", {{"*", {"*"}}}}}},
                 {"data", {{"username", config_.username}}}}});
}

// The stdout and stderr keys are omitted when empty, so a silent success carries only the exit
// code.
json RadioModel::execResult(int code, const std::string &out, const std::string &err)
{
    json data{{"code", code}};
    if (!out.empty())
        data["stdout"] = out;
    if (!err.empty())
        data["stderr"] = err;
    return json::array({0, data});
}

json RadioModel::exec(const json &arguments)
{
    const auto commandIt = arguments.find("command");
    if (commandIt == arguments.end() || !commandIt->is_string())
        return json::array({2});
    const std::string command = *commandIt;
    const auto p = stringParams(arguments);
    // Compares the whole parameter list exactly, so extra or reordered arguments do not match.
    const auto is = [&p](std::initializer_list<const char *> expected) {
        if (p.size() != expected.size())
            return false;
        return std::equal(p.begin(), p.end(), expected.begin());
    };

    if (command == "iw") {
        if (is({"wlan0", "info"}))
            return execResult(0, interfaceReport());
        // Setting bitrates with no further argument clears the fixed MCS and returns stations to
        // the SNR-derived rate.
        if (is({"wlan0", "set", "bitrates"})) {
            fixedMcs_.reset();
            return execResult(0, "");
        }
        if (p.size() == 5 && p[0] == "wlan0" && p[1] == "set" && p[2] == "bitrates" && p[3] == "ht-mcs-2.4") {
            try {
                // stoi accepts leading digits, so "7x" sets MCS 7. A value outside 0 to 15 or a
                // non-number falls through to the exit-234 error.
                const int mcs = std::stoi(p[4]);
                if (mcs >= 0 && mcs <= 15) {
                    fixedMcs_ = mcs;
                    return execResult(0, "");
                }
            } catch (const std::exception &) {
            }
            return execResult(234, "", "command failed: Invalid argument (-22)\n");
        }
        // Auto mode reports 2300 mBm, shown as 23.00 dBm in the interface report.
        if (is({"wlan0", "set", "txpower", "auto"})) {
            txPowerAuto_ = true;
            config_.txPowerMbm = 2300;
            return execResult(0, "");
        }
        if (p.size() == 5 && p[0] == "wlan0" && p[1] == "set" && p[2] == "txpower" && p[3] == "fixed") {
            try {
                // The value is taken as mBm, as given.
                config_.txPowerMbm = std::stoi(p[4]);
                txPowerAuto_ = false;
                return execResult(0, "");
            } catch (const std::exception &) {
                return execResult(234, "", "command failed: Invalid argument (-22)\n");
            }
        }
        if (p.size() == 4 && p[0] == "phy0" && p[1] == "set" && p[2] == "distance") {
            try {
                distance_ = std::stoi(p[3]);
                return execResult(0, "");
            } catch (const std::exception &) {
                return execResult(234, "", "command failed: Invalid argument (-22)\n");
            }
        }
        // Any other iw form exits with 1 and a usage line.
        return execResult(1, "", "Usage:\tiw [options] command\n");
    }
    if (command == "uci")
        return uciCommand(p);
    // The upgrade model is asked only after iw and uci, so it cannot take those commands. If it
    // recognises the command, its result is returned as is.
    if (auto upgrade = upgrade_.exec(command, p, config_.faults.upgrade))
        return std::move(*upgrade);
    if (command == "cat") {
        if (is({"/tmp/linkstate_current.json"}))
            return execResult(0, linkState());
        if (is({"/tmp/run/pancake.txt"}))
            return execResult(0, R"({"Temperature":"45.8","VIN VOLTAGE":"24.1"})");
        if (is({"/etc/models_conf"}))
            return execResult(0, modelsFile());
        return execResult(1, "",
                          "cat: can't open '" + (p.empty() ? std::string() : p[0]) + "': No such file or directory\n");
    }
    if (command == "/usr/bin/gpspipe" && is({"-O"}))
        return execResult(0, "47.376887\n");
    if (command == "/usr/share/simpleconfig/band_switching.sh")
        return bandSwitch(p);
    // Each of these init scripts accepts only "restart"; any other argument gets the syntax error.
    static const char *services[] = {"network", "diffserv", "acs_multiband", "socat", "firewall"};
    for (const char *service : services)
        if (command == std::string("/etc/init.d/") + service)
            return is({"restart"}) ? execResult(0, "") : execResult(1, "", "Syntax: " + command + " [command]\n");
    // A command nothing recognises gets status 4 instead of an exec result.
    return json::array({4});
}

json RadioModel::uciCommand(const std::vector<std::string> &p)
{
    // Only two keys can be read or set. A set needs one key=value argument, and a distance that is
    // not an integer is refused.
    if (p.size() == 2 && p[0] == "get") {
        if (p[1] == "wireless.radio0.distance")
            return execResult(0, std::to_string(distance_) + "\n");
        if (p[1] == "socat.http.transport")
            return execResult(0, transport_ + "\n");
        return execResult(1, "", "uci: Entry not found\n");
    }
    if (p.size() == 2 && p[0] == "set") {
        const auto eq = p[1].find('=');
        if (eq == std::string::npos)
            return execResult(1, "", "uci: Invalid argument\n");
        // No shell runs between "file exec" and uci: quotes are part of the value.
        const std::string key = p[1].substr(0, eq);
        const std::string value = p[1].substr(eq + 1);
        if (key == "socat.http.transport") {
            transport_ = value;
            return execResult(0, "");
        }
        if (key == "wireless.radio0.distance") {
            try {
                distance_ = std::stoi(value);
                return execResult(0, "");
            } catch (const std::exception &) {
            }
        }
        return execResult(1, "", "uci: Invalid argument\n");
    }
    return execResult(1, "", "Usage: uci [<options>] <command> [<arguments>]\n");
}

// Returns a pointer into config_.bands, valid while the bands are unchanged and the lock is held.
const BandSpec *RadioModel::findBand(const std::string &model) const
{
    for (const auto &band : config_.bands)
        if (band.model == model)
            return &band;
    return nullptr;
}

// Expects a model, a channel number and a width, in that order. For example, "5800" "153" "40" is
// accepted, while "5800" "150" "40" is refused because 150 is not one of that band's channels.
json RadioModel::bandSwitch(const std::vector<std::string> &p)
{
    const auto invalid = [this] { return execResult(1, "", "Invalid band, channel or bandwidth\n"); };
    if (p.size() != 3)
        return invalid();
    const BandSpec *band = findBand(p[0]);
    if (band == nullptr)
        return invalid();
    int channel = 0, bandwidth = 0;
    try {
        channel = std::stoi(p[1]);
        bandwidth = std::stoi(p[2]);
    } catch (const std::exception &) {
        return invalid();
    }
    const bool channelOk = std::any_of(band->channels.begin(), band->channels.end(),
                                       [channel](const ChannelSpec &c) { return c.number == channel; });
    const bool widthOk =
        std::find(band->bandwidths.begin(), band->bandwidths.end(), bandwidth) != band->bandwidths.end();
    if (!channelOk || !widthOk)
        return invalid();
    // Success is returned at once, but config_ changes only when applyPendingSwitch finds the
    // deadline passed. A newer switch replaces one that is still pending.
    pending_ =
        PendingSwitch{Clock::now() + std::chrono::milliseconds(config_.switchDelayMs), band->model, channel, bandwidth};
    return execResult(0, "");
}

json RadioModel::chswitch(const json &arguments)
{
    // Matches the frequency in MHz to a channel; the width arrives as a string. For example, model
    // "5800", frequency 5765 and bandwidth "40" schedule channel 153. Missing keys, wrong types or
    // a non-numeric width throw and end as status 2.
    try {
        const BandSpec *band = findBand(arguments.at("model").get<std::string>());
        const int mhz = arguments.at("frequency").get<int>();
        const int bandwidth = std::stoi(arguments.at("bandwidth").get<std::string>());
        if (band != nullptr) {
            for (const auto &c : band->channels) {
                if (c.mhz == mhz &&
                    std::find(band->bandwidths.begin(), band->bandwidths.end(), bandwidth) != band->bandwidths.end()) {
                    pending_ = PendingSwitch{Clock::now() + std::chrono::milliseconds(config_.switchDelayMs),
                                             band->model, c.number, bandwidth};
                    return json::array({0});
                }
            }
        }
    } catch (const std::exception &) {
    }
    return json::array({2});
}

// Returns 0 when the current band is unknown or the current channel is not in it.
int RadioModel::currentMhz() const
{
    if (const BandSpec *band = findBand(config_.band))
        for (const auto &c : band->channels)
            if (c.number == config_.channel)
                return c.mhz;
    return 0;
}

// The caller holds mutex_. Nothing changes until the switch's deadline has passed.
void RadioModel::applyPendingSwitch()
{
    if (!pending_ || Clock::now() < pending_->at)
        return;
    config_.band = pending_->band;
    config_.channel = pending_->channel;
    config_.bandwidth = pending_->bandwidth;
    pending_.reset();
}

// nullopt pins every station. An index past the end returns false and changes nothing. Pinned
// stations are skipped by driftSignals.
bool RadioModel::pinStationSignal(std::optional<std::size_t> station, int dbm)
{
    std::lock_guard lock(mutex_);
    if (station && *station >= config_.stations.size())
        return false;
    for (std::size_t i = 0; i < config_.stations.size(); ++i) {
        if (station && i != *station)
            continue;
        config_.stations[i].signal = dbm;
        config_.stations[i].pinned = true;
    }
    return true;
}

// Each whole second since the last drift applies one random step of -1, 0 or +1 to every unpinned
// station, clamped to -88..-42 dBm, with at most 120 steps per call. lastDrift_ advances by whole
// seconds only, so 1.5 s followed by 0.6 s gives two steps in total.
void RadioModel::driftSignals()
{
    const auto now = Clock::now();
    const auto steps = std::chrono::duration_cast<std::chrono::seconds>(now - lastDrift_).count();
    if (steps <= 0)
        return;
    std::uniform_int_distribution<int> step(-1, 1);
    for (long long s = 0; s < std::min<long long>(steps, 120); ++s)
        for (auto &station : config_.stations)
            if (!station.pinned)
                station.signal = std::clamp(station.signal + step(rng_), -88, -42);
    lastDrift_ += std::chrono::seconds(steps);
}

// Derives the MCS from the station's SNR. For example, a signal of -60 with noise of -95 gives an
// SNR of 35 and (35 - 5) / 3 = 10. An SNR of 2 gives -1, which is clamped to 0.
int RadioModel::mcsForStation(const StationSpec &station) const
{
    if (fixedMcs_)
        return *fixedMcs_;
    const int snr = station.signal - station.noise;
    return std::clamp((snr - 5) / 3, 0, 15);
}

// The version comes from the upgrade model, so it follows upgrades. sub_model reports the current
// band.
json RadioModel::firmware() const
{
    return json{{"kernel", "5.15.137"},
                {"hostname", config_.hostname},
                {"system", "ARMv7 Processor rev 5 (v7l)"},
                {"model", config_.model},
                {"board_name", "quill,xr-2k"},
                {"rootfs_type", "squashfs"},
                {"release",
                 {{"distribution", "QuillOS"},
                  {"version", upgrade_.version()},
                  {"revision", "r24012-d8dd03c46f"},
                  {"target", "ipq40xx/generic"},
                  {"description", "QuillOS " + upgrade_.version() + " r24012-d8dd03c46f"}}},
                {"parent_model", "QM-XR"},
                {"sub_model", config_.band}};
}

json RadioModel::assoclist()
{
    // Signals drift before the list is built, so repeated polls see changing values.
    driftSignals();
    const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - bootTime_).count();
    json results = json::array();
    int index = 0;
    for (const auto &station : config_.stations) {
        const int mcs = mcsForStation(station);
        // For example, MCS 10 gives 6500 * (2 + 1) * 2 = 39000, while MCS 3 gives 26000.
        const int rate = 6500 * (mcs % 8 + 1) * (mcs >= 8 ? 2 : 1);
        const auto rxtx = [&](std::int64_t packets) {
            return json{{"drop_misc", 0},           {"failed", 2},  {"retries", 11}, {"packets", packets},
                        {"bytes", packets * 512},   {"ht", true},   {"vht", false},  {"he", false},
                        {"mhz", config_.bandwidth}, {"rate", rate}, {"mcs", mcs},    {"40mhz", config_.bandwidth >= 40},
                        {"short_gi", false}};
        };
        // counterStart / 512 sets the counters' starting size, and uptime adds three packets per
        // second, wrapping every 100000 s. A reboot resets uptime, so the counters drop back. Each
        // station is offset by 17 packets, and tx runs 7 packets ahead of rx.
        const std::int64_t packets = config_.counterStart / 512 + 1000 + (uptime % 100000) * 3 + index * 17;
        results.push_back(json{{"mac", station.mac},
                               {"signal", station.signal},
                               {"signal_ant", {station.signal - 1, station.signal - 3}},
                               {"signal_avg", station.signal},
                               {"noise", station.noise},
                               {"inactive", 20 + index * 10},
                               {"connected_time", static_cast<int>(uptime) + 30},
                               {"thr", rate / 2},
                               {"authorized", true},
                               {"authenticated", true},
                               {"preamble", "long"},
                               {"wme", true},
                               {"mfp", false},
                               {"tdls", false},
                               {"mesh llid", 1000 + index},
                               {"mesh plid", 2000 + index},
                               {"mesh plink", "ESTAB"},
                               {"mesh local PS", "ACTIVE"},
                               {"mesh peer PS", "ACTIVE"},
                               {"mesh non-peer PS", "ACTIVE"},
                               {"rx", rxtx(packets)},
                               {"tx", rxtx(packets + 7)}});
        ++index;
    }
    return json{{"results", results}};
}

json RadioModel::ipStatus() const
{
    const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - bootTime_).count();
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(config_.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "fd51:%x:%x::", c, d);
    const std::string gateway = "192.0.2.254";
    json routes = json::array({{{"target", "0.0.0.0"}, {"mask", 0}, {"nexthop", gateway}, {"source", "0.0.0.0/0"}}});
    json prefixes = json::array(
        {{{"address", prefix}, {"mask", 48}, {"class", "wan2"}, {"assigned", json::object()}, {"valid", 7200}}});
    json assignments = json::array({{{"address", prefix},
                                     {"mask", 64},
                                     {"local-address", {{"address", std::string(prefix) + "1"}, {"mask", 64}}}}});
    // The gateway's neighbour entry, as netifd lists a static one.
    json neighbors = json::array({{{"address", gateway}, {"mac", "02:51:00:00:00:fe"}, {"router", 1}}});
    // routesAsText replaces the four object lists with lists of plain strings.
    if (config_.routesAsText) {
        routes = json::array({"0.0.0.0/0"});
        prefixes = json::array({std::string(prefix) + "/48"});
        assignments = json::array({std::string(prefix) + "/64"});
        neighbors = json::array({gateway});
    }
    return json{{"up", true},
                {"pending", false},
                {"available", true},
                {"autostart", true},
                {"dynamic", false},
                {"uptime", uptime},
                {"l3_device", "br-wan2"},
                {"proto", "static"},
                {"device", "br-wan2"},
                {"updated", {"addresses"}},
                {"metric", 0},
                {"dns_metric", 0},
                {"delegation", true},
                {"ipv4-address", {{{"address", "192.0.2." + std::to_string(d)}, {"mask", 24}}}},
                {"ipv6-address", json::array()},
                {"ipv6-prefix", prefixes},
                {"ipv6-prefix-assignment", assignments},
                {"route", routes},
                {"dns-server", json::array()},
                {"dns-search", json::array()},
                {"neighbors", neighbors},
                {"inactive",
                 {{"ipv4-address", json::array()},
                  {"ipv6-address", json::array()},
                  {"route", json::array()},
                  {"dns-server", json::array()},
                  {"dns-search", json::array()},
                  {"neighbors", json::array()}}},
                {"data", json::object()}};
}

std::string RadioModel::interfaceReport() const
{
    const int mhz = currentMhz();
    char power[32];
    const int mbm = config_.txPowerMbm;
    // Converts mBm to dBm with two decimals, for example 2300 to "23.00 dBm" and -150 to "-1.50
    // dBm".
    std::snprintf(power, sizeof power, "%s%d.%02d dBm", mbm < 0 ? "-" : "", std::abs(mbm) / 100, std::abs(mbm) % 100);
    const std::string mac = macFor(config_.address, 0);
    std::string report;
    report += "Interface wlan0\n";
    report += "\tifindex 9\n";
    report += "\twdev 0x1\n";
    report += "\taddr " + mac + "\n";
    report += "\tssid quill-mesh\n";
    report += "\ttype mesh point\n";
    report += "\twiphy 0\n";
    report += "\tchannel " + std::to_string(config_.channel) + " (" + std::to_string(mhz) +
              " MHz), width: " + std::to_string(config_.bandwidth) + " MHz, center1: " + std::to_string(mhz) + " MHz\n";
    if (!config_.faults.hideTxPower)
        report += std::string("\ttxpower ") + power + "\n";
    report += "\tmulticast TXQ:\n";
    report += "\t\tqsz-byt\tqsz-pkt\tflows\tdrops\tmarks\toverlmt\thashcol\ttx-bytes\ttx-packets\n";
    // The kernel keeps these in 32 bits and iw prints them unsigned.
    const auto txBytes = static_cast<std::uint32_t>(config_.counterStart + 610344);
    report += "\t\t0\t0\t4520\t0\t0\t0\t0\t" + std::to_string(txBytes) + "\t\t4520\n";
    return report;
}

// Lists each band with its channel pairs and allowed widths, pretty-printed with a trailing
// newline, as cat returns it.
std::string RadioModel::modelsFile() const
{
    json models = json::array();
    for (const auto &band : config_.bands) {
        json channelList = json::array();
        for (const auto &c : band.channels)
            channelList.push_back({{"freq", c.number}, {"ch", c.mhz}});
        json widths = json::array();
        for (int bw : band.bandwidths)
            widths.push_back({{"bw", bw}});
        models.push_back({{"model", band.model}, {"channels", channelList}, {"bandwidth", widths}});
    }
    return json{{"models", models}}.dump(2) + "\n";
}

std::string RadioModel::linkState()
{
    // Signals drift here too, and the MCS follows the same rule as in assoclist. tx_bytes is
    // offset from counterStart.
    driftSignals();
    json stations = json::array();
    for (const auto &station : config_.stations)
        stations.push_back({{"mac", station.mac},
                            {"inactive", 20},
                            {"rssi", station.signal},
                            {"rssi_ant", {station.signal - 1, station.signal - 3}},
                            {"pl_ratio", 0},
                            {"tx_bytes", config_.counterStart + 123456},
                            {"tx_retries", 12},
                            {"tx_failed", 1},
                            {"mcs", mcsForStation(station)}});
    const int mhz = currentMhz();
    return json{{"sysinfo", {{"cpu_load", {12, 9, 7}}, {"freemem", 81234}, {"localtime", 1700000000}}},
                {"oper_chan", config_.channel},
                {"oper_freq", mhz},
                {"chan_width", std::to_string(config_.bandwidth)},
                {"noise", "-95"},
                {"activity", 14},
                {"lna_status", "on"},
                {"sta_stats", stations}}
        .dump();
}

} // namespace radiosim
