/*
 * Turns each read's answer into its record. The decoders pass an earlier error through unchanged,
 * check the answer's shape and hand it to the record decoders. For command reads, commandOutput
 * first asks commandExit for the exit code, so a failed command becomes an error whose text
 * carries the code and a reason cut down from its error output. frequency alone takes decoded
 * records and only converts their texts.
 */
#include "QueryDecoders.h"

#include "ControlEscape.h"
#include "Helpers.h"
#include "Logger.h"
#include "Velkor.h"

namespace Velkor::decode {

namespace {

// The first line of a failed command's error output, short and on one line: it ends
// up in log lines and is the radio's text.
std::string commandFailureReason(std::string_view err)
{
    constexpr std::size_t kMaxReasonBytes = 200;
    // Without a newline, find gives npos and substr keeps the whole text.
    err = err.substr(0, err.find('\n'));
    if (err.size() > kMaxReasonBytes) {
        std::size_t cut = kMaxReasonBytes;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte,
        // which is dropped with the rest: a two-byte character at bytes 199 and 200 makes the cut
        // 199.
        while (cut > 0 && (static_cast<unsigned char>(err[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        err = err.substr(0, cut);
    }
    // Trimmed after the cut, so a reason of only blanks ends up empty and is then left out of the
    // message.
    while (!err.empty() && (err.back() == ' ' || err.back() == '\r' || err.back() == '\t'))
        err.remove_suffix(1);
    return escapeControlCharacters(err);
}

} // namespace

Result<void> commandExit(const json &data)
{
    // An answer without a code was accepted: the daemon reports every command it ran with its code.
    if (!data.is_object())
        return {};
    const auto code = data.find("code");
    if (code == data.end())
        return {};
    // A code that is present but not an integer is a malformed answer, not a success.
    const auto exitCode = intValue(*code);
    if (!exitCode)
        return makeError(ErrorKind::Ubus, -32700, "Malformed response: command exit code is not an integer");
    if (*exitCode == 0)
        return {};
    // Code 2 with stderr "not found\n" gives "Command failed with exit code 2: not found".
    std::string message = "Command failed with exit code " + std::to_string(*exitCode);
    if (const auto err = data.find("stderr"); err != data.end() && err->is_string())
        if (const auto reason = commandFailureReason(err->get_ref<const std::string &>()); !reason.empty())
            message += ": " + reason;
    return makeError(ErrorKind::Ubus, -1, std::move(message));
}

Result<std::string> commandOutput(const Result<json> &data)
{
    if (!data)
        return std::unexpected(data.error());
    // The exit code is checked before stdout, so a failed command reports its code even when
    // stdout is present.
    if (auto exit = commandExit(*data); !exit)
        return std::unexpected(exit.error());
    if (!data->is_object() || !data->contains("stdout"))
        return makeError(ErrorKind::Ubus, -32700, "Result missing stdout");
    // Indexing a const json by a missing key is not allowed, hence the contains check above.
    const json &out = (*data)["stdout"];
    if (!out.is_string())
        return makeError(ErrorKind::Ubus, -32700, "Result stdout is not a string");
    return out.get<std::string>();
}

Result<Firmware> firmware(const Result<json> &data)
{
    if (!data)
        return std::unexpected(data.error());
    // Compact dump; invalid UTF-8 is replaced instead of throwing, so logging cannot fail the
    // read.
    VELKOR_LOG(Level::Debug, data->dump(-1, ' ', false, json::error_handler_t::replace));
    return getCustom<Firmware>(*data);
}

Result<WirelessInfo> wirelessInfo(const Result<json> &data)
{
    const auto out = commandOutput(data);
    if (!out)
        return std::unexpected(out.error());
    return parseWirelessInfo(*out);
}

Result<std::vector<Association>> associations(const Result<json> &data)
{
    if (!data)
        return std::unexpected(data.error());
    if (!data->is_object() || !data->contains("results") || !(*data)["results"].is_array())
        return makeError(ErrorKind::Invalid, -1, "Malformed response: missing results array");
    return getCustom<std::vector<Association>>((*data)["results"]);
}

Result<std::vector<SupportedFrequencies>> supportedFrequencies(const Result<json> &data)
{
    const auto out = commandOutput(data);
    if (!out)
        return std::unexpected(out.error());
    // The command's stdout is itself JSON text, parsed here a second time.
    const auto parsed = parseJson(*out);
    if (!parsed)
        return std::unexpected(parsed.error());
    if (!parsed->is_object() || !parsed->contains("models")) {
        const char *message = "Malformed supported frequencies list response: models missing";
        VELKOR_LOG(Level::Warn, message);
        return makeError(ErrorKind::Invalid, -1, message);
    }
    const json &models = (*parsed)["models"];
    if (models.is_array())
        return getCustom<std::vector<SupportedFrequencies>>(models);
    const char *message = "Malformed supported frequencies list response: stdout missing or models array missing";
    VELKOR_LOG(Level::Warn, message);
    return makeError(ErrorKind::Invalid, -1, message);
}

Result<int> mcs(const Result<std::vector<Association>> &stations)
{
    if (!stations) {
        VELKOR_LOG(Level::Warn, "Failed to get associations for MCS value: " + stations.error().message);
        return std::unexpected(stations.error());
    }
    if (stations->empty())
        return makeError(ErrorKind::Invalid, -1, "Associations list is empty");
    // A station without a "tx" object keeps zeroRxTxData and reports 0; one whose "tx" lacks "mcs"
    // reports -1.
    return stations->front().tx.mcs;
}

Result<int> power(const Result<WirelessInfo> &info)
{
    if (!info) {
        VELKOR_LOG(Level::Error, "Failed to get Power value: " + info.error().message);
        return std::unexpected(info.error());
    }
    if (info->txpower.empty())
        return makeError(ErrorKind::Invalid, -1, "Tx power is empty");
    const auto value = toInt(info->txpower);
    if (!value)
        return makeError(ErrorKind::Invalid, -1, "Tx power could not be converted to an int");
    return *value;
}

Result<Frequency> frequency(const WirelessInfo &info, const Firmware &firmware)
{
    const auto channel = toInt(info.channel);
    if (!channel)
        return makeError(ErrorKind::Parse, -1, "Failed to convert channel to Int - Error: " + channel.error().message);
    const auto mhz = toInt(info.frequency);
    if (!mhz)
        return makeError(ErrorKind::Parse, -1,
                         "Failed to convert channel frequency to Int - Error: " + mhz.error().message);
    const auto width = toInt(info.width);
    if (!width)
        return makeError(ErrorKind::Parse, -1, "Failed to convert bandwidth to Int - Error: " + width.error().message);
    return Frequency{firmware.sub_model, *channel, *mhz, *width};
}

} // namespace Velkor::decode
