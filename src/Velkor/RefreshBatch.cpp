// A refresh as one JSON-RPC batch: the radio's web server runs the calls of an array one
// after another and answers with an array of their answers, so a refresh costs one HTTPS
// request (and one TLS handshake, ours and the radio's) instead of one per read.
#include "Velkor.h"

#include "Helpers.h"
#include "Logger.h"
#include "QueryDecoders.h"

#include <cstdlib>
#include <map>
#include <string_view>

namespace Velkor {

namespace {

// The calls a plan needs, each sent once however many reads use its answer.
enum class Call { Session, Board, Interface, Models, Stations };

std::vector<Call> callsFor(const RefreshPlan &plan)
{
    std::vector<Call> calls;
    if (plan.sessionCheck)
        calls.push_back(Call::Session);
    if (plan.firmware || plan.frequency)
        calls.push_back(Call::Board);
    if (plan.wirelessInfo || plan.power || plan.frequency)
        calls.push_back(Call::Interface);
    if (plan.supportedFrequencies)
        calls.push_back(Call::Models);
    if (plan.associations)
        calls.push_back(Call::Stations);
    return calls;
}

// An element of the reads answered as if the session did not exist: the radio forgot it
// between the calls (or the session check was not sent).
bool sessionGone(const Error &error)
{
    constexpr int kAccessDenied = -32002;
    return error.kind == ErrorKind::Parse && error.code == kAccessDenied;
}

Error malformedBatch(const std::string &what)
{
    return Error{ErrorKind::Ubus, -32700, "Malformed response: " + what};
}

} // namespace

bool batchingEnabled()
{
    const char *off = std::getenv("QUILLMAST_NO_BATCH");
    return off == nullptr || off[0] == '\0' || std::string_view(off) == "0";
}

std::expected<std::optional<std::vector<Result<json>>>, Error> Velkor::sendBatch(const std::vector<json> &calls)
{
    json batch = json::array();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        json call = calls[i];
        call["id"] = static_cast<int>(i + 1); // answers are matched to calls by it
        batch.push_back(std::move(call));
    }
    const auto answer = sendRequest(batch);
    if (!answer)
        return std::unexpected(answer.error());
    if (!answer->is_array()) {
        // An older web server parses the array as one call and fails it.
        batchRefused = true;
        VELKOR_LOG(Level::Warn, url + " does not take JSON-RPC batches (it answered " +
                                    answer->dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 200) +
                                    "); single calls from now on");
        return std::optional<std::vector<Result<json>>>();
    }

    std::map<int, const json *> byId;
    for (const json &element : *answer)
        if (element.is_object())
            if (const auto id = element.find("id"); id != element.end())
                if (const auto number = intValue(*id))
                    byId.emplace(*number, &element);
    std::vector<Result<json>> results;
    results.reserve(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto found = byId.find(static_cast<int>(i + 1));
        if (found != byId.end())
            results.push_back(parseResponse(*found->second, RpcResFormatFlags::None));
        else
            results.push_back(std::unexpected(malformedBatch("no answer to this call in the batch")));
    }
    return std::optional(std::move(results));
}

RefreshResults Velkor::refresh(const RefreshPlan &plan)
{
    traceUrl();
    if (!batching || batchRefused)
        return refreshOneByOne(plan);
    if (plan.sessionCheck && token.empty()) {
        // Never logged in: there is nothing to check, only a log-in to make.
        RefreshResults out;
        out.session.emplace(renewLogin());
        if (!*out.session)
            return out;
        RefreshPlan rest = plan;
        rest.sessionCheck = false;
        auto reads = refresh(rest);
        reads.session.emplace(*out.session);
        return reads;
    }

    const std::vector<Call> calls = callsFor(plan);
    if (calls.empty())
        return {};
    const auto build = [&] {
        std::vector<json> requests;
        for (Call call : calls) {
            switch (call) {
            case Call::Session:
                requests.push_back(sessionCheckCall());
                break;
            case Call::Board:
                requests.push_back(ubusCall("system", "board", json::object()));
                break;
            case Call::Interface:
                requests.push_back(command("iw", {"wlan0", "info"}));
                break;
            case Call::Models:
                requests.push_back(command("cat", {"/etc/models_conf"}));
                break;
            case Call::Stations:
                requests.push_back(ubusCall("iwinfo", "assoclist", json{{"device", "wlan0"}}));
                break;
            }
        }
        return requests;
    };

    auto sent = sendBatch(build());
    if (sent && !*sent) {
        RefreshResults out = refreshOneByOne(plan);
        out.batchesRefusedNow = true;
        return out;
    }
    std::vector<Result<json>> answers;
    if (!sent)
        answers.assign(calls.size(), std::unexpected(sent.error()));
    else
        answers = std::move(**sent);

    const auto needsLogin = [&] {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (!answers[i] &&
                (calls[i] == Call::Session ? loginWouldMend(answers[i].error()) : sessionGone(answers[i].error())))
                return true;
        return false;
    };
    std::optional<Result<void>> login;
    if (sent && needsLogin()) {
        VELKOR_LOG(Level::Info, "Session not accepted in a batch, logging in again and sending it once more");
        login = renewLogin();
        if (*login) {
            auto again = sendBatch(build());
            if (again && !*again) {
                RefreshResults out = refreshOneByOne(plan);
                out.batchesRefusedNow = true;
                return out;
            }
            if (!again)
                answers.assign(calls.size(), std::unexpected(again.error()));
            else
                answers = std::move(**again);
        }
    }

    const auto answerTo = [&](Call call) -> const Result<json> & {
        static const Result<json> unsent = std::unexpected(malformedBatch("call not sent"));
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call)
                return answers[i];
        return unsent; // not reached: every call a read uses is in `calls`
    };

    // Every part is emplaced: with this standard library an optional's converting
    // assignment from an expected can lose the error's text.
    RefreshResults out;
    if (plan.sessionCheck) {
        const Result<json> &check = answerTo(Call::Session);
        if (login && !*login)
            out.session.emplace(std::unexpect, login->error());
        else if (!check)
            out.session.emplace(std::unexpect, check.error());
        else
            out.session.emplace();
        if (!*out.session)
            return out;
    }
    std::optional<Result<Firmware>> board;
    if (plan.firmware || plan.frequency)
        board.emplace(decode::firmware(answerTo(Call::Board)));
    std::optional<Result<WirelessInfo>> interface;
    if (plan.wirelessInfo || plan.power || plan.frequency)
        interface.emplace(decode::wirelessInfo(answerTo(Call::Interface)));
    if (plan.firmware)
        out.firmware.emplace(*board);
    if (plan.wirelessInfo)
        out.wirelessInfo.emplace(*interface);
    if (plan.supportedFrequencies)
        out.supportedFrequencies.emplace(decode::supportedFrequencies(answerTo(Call::Models)));
    if (plan.associations) {
        out.associations.emplace(decode::associations(answerTo(Call::Stations)));
        if (*out.associations && !(*out.associations)->empty())
            out.mcs.emplace(decode::mcs(*out.associations));
    }
    if (plan.power)
        out.power.emplace(decode::power(*interface));
    if (plan.frequency) {
        // As the single read: the interface's failure first, then the board's.
        if (!*interface)
            out.frequency.emplace(std::unexpect, interface->error());
        else if (!*board)
            out.frequency.emplace(std::unexpect, board->error());
        else
            out.frequency.emplace(decode::frequency(**interface, **board));
    }
    return out;
}

RefreshResults Velkor::refreshOneByOne(const RefreshPlan &plan)
{
    RefreshResults out;
    if (plan.sessionCheck) {
        out.session.emplace(keepSession());
        if (!*out.session)
            return out;
    }
    if (plan.firmware)
        out.firmware.emplace(getFirmware());
    if (plan.wirelessInfo)
        out.wirelessInfo.emplace(getWirelessInfo());
    if (plan.supportedFrequencies)
        out.supportedFrequencies.emplace(getAllSupportedFrequencies());
    if (plan.associations) {
        out.associations.emplace(getAssociations());
        if (*out.associations && !(*out.associations)->empty())
            out.mcs.emplace(decode::mcs(*out.associations));
    }
    if (plan.power)
        out.power.emplace(getPower());
    if (plan.frequency)
        out.frequency.emplace(getFrequency());
    return out;
}

} // namespace Velkor
