/*
 * Parses the text of "iw wlan0 info" into WirelessInfo and implements Velkor's read-only queries.
 * Each query logs through traceUrl and issues a ubus call or a shell command through query or
 * commandOutput. It then hands the answer to a decoder from QueryDecoders, to getCustom or to
 * parseJson. A failure at any step is returned unchanged as the error of the std::expected. The
 * helpers in the unnamed namespace split and trim the report for parseWirelessInfo.
 */
#include "Velkor.h"

#include "Helpers.h"
#include "Logger.h"
#include "QueryDecoders.h"

#include <optional>

namespace Velkor {

namespace {

bool startsWith(const std::string &text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string stripLeading(const std::string &text, const char *characters)
{
    const auto pos = text.find_first_not_of(characters);
    return pos == std::string::npos ? std::string() : text.substr(pos);
}

std::string stripTrailingBlanks(std::string text)
{
    const auto pos = text.find_last_not_of(" \t");
    // A text made only of blanks gives npos, and erase(0) then empties it.
    text.erase(pos == std::string::npos ? 0 : pos + 1);
    return text;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop yields "a" and "b" for "a\nb\n", with no empty entry after the last newline. It
    // keeps the empty middle line of "a\n\nb" and yields nothing for an empty text.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size())
                out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// When the text is not a number, the field keeps the value it had, the default of WirelessInfo.
void storeInt(const std::string &text, int &field)
{
    if (const auto value = toInt(text))
        field = *value;
}

void storeInt(const std::string &text, std::int64_t &field)
{
    if (const auto value = toInt64(text))
        field = *value;
}

} // namespace

WirelessInfo parseWirelessInfo(const std::string &report)
{
    WirelessInfo info;
    // The width is searched in the whole report, which is the same for every channel line.
    std::optional<std::optional<std::string>> width;
    const auto all = lines(report);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Only tabs are stripped, so a line indented with spaces matches none of the prefixes
        // below.
        const std::string line = stripLeading(all[i], "\t");
        if (line.empty())
            continue;
        if (startsWith(line, "ifindex ")) {
            storeInt(line.substr(8), info.ifindex);
            continue;
        }
        // Every prefix tested below is at least five characters long, so shorter lines cannot
        // match; "ifindex " was tested before this guard.
        if (line.size() < 5)
            continue;
        if (startsWith(line, "wdev ")) {
            info.wdev = line.substr(5);
        } else if (startsWith(line, "addr ")) {
            info.addr = line.substr(5);
        } else if (startsWith(line, "type ")) {
            info.type = line.substr(5);
        } else if (startsWith(line, "wiphy ")) {
            storeInt(line.substr(6), info.wiphy);
        } else if (startsWith(line, "channel")) {
            if (auto found = matchChannel(line)) {
                info.channel = std::move(found->channel);
                info.frequency = std::move(found->frequency);
            }
            if (!width)
                width = matchWidth(report);
            if (*width)
                info.width = stripTrailingBlanks(**width);
        } else if (startsWith(line, "txpower ")) {
            info.txpower = line.substr(8);
        } else if (startsWith(line, "multicast")) {
            // The next line is the column header; the one after holds the counters.
            std::string values = i + 2 < all.size() ? stripLeading(all[i + 2], " \t") : std::string();
            // Both lines are skipped even when they are missing. In that case values is empty, the
            // piece count is not 10, and the break ends the whole parse: fields on later lines
            // keep their defaults.
            i += 2;
            const auto pieces = split(values, "\t");
            if (pieces.size() != 10)
                break;
            auto &q = info.multicastTxq;
            storeInt(pieces[0], q.qsz_byt);
            storeInt(pieces[1], q.qsz_pkt);
            storeInt(pieces[2], q.flows);
            storeInt(pieces[3], q.drops);
            storeInt(pieces[4], q.marks);
            storeInt(pieces[5], q.overlmt);
            storeInt(pieces[6], q.hashcol);
            storeInt(pieces[7], q.tx_bytes);
            // Column index 8 is stored in no field.
            storeInt(pieces[9], q.tx_packets);
        }
    }
    return info;
}

std::expected<Firmware, Error> Velkor::getFirmware() const
{
    traceUrl();
    return decode::firmware(query(ubusCall("system", "board", json::object()), RpcResFormatFlags::None));
}

std::expected<WirelessInfo, Error> Velkor::getWirelessInfo() const
{
    traceUrl();
    return decode::wirelessInfo(query(command("iw", {"wlan0", "info"}), RpcResFormatFlags::None));
}

std::expected<std::vector<Association>, Error> Velkor::getAssociations() const
{
    traceUrl();
    return decode::associations(
        query(ubusCall("iwinfo", "assoclist", json{{"device", "wlan0"}}), RpcResFormatFlags::None));
}

std::expected<Ip, Error> Velkor::getIp() const
{
    traceUrl();
    auto data = query(ubusCall("network.interface.wan2", "status", json::object()), RpcResFormatFlags::None);
    if (!data)
        return std::unexpected(data.error());
    try {
        // Removing the "data" member from a value that is not an object throws in nlohmann::json;
        // that is caught and returned as a Parse error.
        data->erase("data");
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Parse, -1, e.what());
    }
    return getCustom<Ip>(*data);
}

std::expected<LinkState, Error> Velkor::getLinkState() const
{
    traceUrl();
    const auto out = commandOutput("cat", {"/tmp/linkstate_current.json"});
    if (!out)
        return std::unexpected(out.error());
    const auto parsed = parseJson(*out);
    if (!parsed)
        return std::unexpected(parsed.error());
    return getCustom<LinkState>(*parsed);
}

std::expected<std::pair<double, double>, Error> Velkor::getGps() const
{
    traceUrl();
    // gpspipe runs twice. The first output fills the first member of the pair and the second
    // output fills the second; a failure in either run returns at once.
    double values[2] = {0.0, 0.0};
    for (double &value : values) {
        auto out = commandOutput("/usr/bin/gpspipe", {"-O"});
        if (!out)
            return std::unexpected(out.error());
        std::erase(*out, '\n');
        const auto number = toDouble(*out);
        if (!number)
            return std::unexpected(number.error());
        value = *number;
    }
    return std::pair{values[0], values[1]};
}

std::expected<json, Error> Velkor::getTempVoltage() const
{
    traceUrl();
    const auto out = commandOutput("cat", {"/tmp/run/pancake.txt"});
    if (!out)
        return std::unexpected(out.error());
    return parseJson(*out);
}

// Shared by getTemperature and getBattery. The caller's two messages tell a missing member apart
// from one that is present but not a string. The value is held as a JSON string, so toInt converts
// it and reports any failure.
std::expected<int, Error> Velkor::readTempVoltageMember(const char *member, const char *missing,
                                                        const char *notString) const
{
    const auto values = getTempVoltage();
    if (!values)
        return std::unexpected(values.error());
    if (!values->is_object() || !values->contains(member))
        return makeError(ErrorKind::Invalid, -1, missing);
    const json &value = (*values)[member];
    if (!value.is_string())
        return makeError(ErrorKind::Invalid, -1, notString);
    return toInt(value.get<std::string>());
}

std::expected<int, Error> Velkor::getTemperature() const
{
    traceUrl();
    return readTempVoltageMember("Temperature", "Temperature missing", "Temperature not a string");
}

std::expected<int, Error> Velkor::getBattery() const
{
    traceUrl();
    return readTempVoltageMember("VIN VOLTAGE", "Vin voltage missing", "Vin voltage not a string");
}

std::expected<std::vector<SupportedFrequencies>, Error> Velkor::getAllSupportedFrequencies() const
{
    traceUrl();
    return decode::supportedFrequencies(query(command("cat", {"/etc/models_conf"}), RpcResFormatFlags::None));
}

} // namespace Velkor
