/*
 * Implements Velkor's write side and the getters that pair with it. Each setter checks its input
 * locally and builds the argument list for iw, uci or an init script. It sends the list with
 * sendCommand, which returns the radio's answer, or with sendRequestNoWait, whose outcome is not
 * seen. The getters read back through getAssociations, getWirelessInfo, getFirmware or uci.
 */
#include "Velkor.h"

#include "Helpers.h"
#include "Logger.h"
#include "QueryDecoders.h"

#include <algorithm>
#include <cctype>

namespace Velkor {

namespace {

// An enum value outside the listed cases gives an empty path, which serviceRestart passes to
// sendCommand as it is.
const char *initScript(Service service)
{
    switch (service) {
    case Service::Network:
        return "/etc/init.d/network";
    case Service::Diffserv:
        return "/etc/init.d/diffserv";
    case Service::AcsMultiband:
        return "/etc/init.d/acs_multiband";
    case Service::Socat:
        return "/etc/init.d/socat";
    case Service::Firewall:
        return "/etc/init.d/firewall";
    }
    return "";
}

// The transport reaches uci as is, without a shell, so only a plain token may
// pass: anything else would be stored on the radio as written.
bool isPlainToken(const std::string &text)
{
    // Values like "udp" or "tls1.2" pass; "a b", "a;b" and the empty string are refused before
    // anything is sent.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
    });
}

} // namespace

std::expected<void, Error> Velkor::setMcs(std::optional<int> mcs) const
{
    traceUrl();
    // With no value, the check is skipped and "wlan0 set bitrates" goes out with no rate. MCS 7
    // sends "wlan0 set bitrates ht-mcs-2.4 7".
    if (mcs && (*mcs < 0 || *mcs > 14))
        return makeError(ErrorKind::Invalid, -1, "MCS value must be within 0 and 14 inclusive.");
    std::vector<std::string> arguments{"wlan0", "set", "bitrates"};
    if (mcs) {
        arguments.emplace_back("ht-mcs-2.4");
        arguments.push_back(std::to_string(*mcs));
    }
    return sendCommand("iw", arguments);
}

std::expected<int, Error> Velkor::getMcs() const
{
    traceUrl();
    return decode::mcs(getAssociations());
}

std::expected<void, Error> Velkor::setPower(std::optional<int> power, bool dBm) const
{
    traceUrl();
    // The radio takes any number and turns it into a power it cannot transmit.
    constexpr int maxDbm = 30;
    // iw always receives mBm. With dBm set, 20 becomes "fixed 2000" and the limit is 30. Without
    // it, 2000 goes out as given and the limit is 3000. An empty value sends "auto".
    const int limit = dBm ? maxDbm : maxDbm * 100;
    if (power && (*power < 0 || *power > limit))
        return makeError(ErrorKind::Invalid, -1,
                         dBm ? "Power value must be within 0 and 30 dBm inclusive."
                             : "Power value must be within 0 and 3000 mBm inclusive.");
    std::vector<std::string> arguments{"wlan0", "set", "txpower"};
    if (power) {
        arguments.emplace_back("fixed");
        arguments.push_back(std::to_string(dBm ? static_cast<long long>(*power) * 100 : *power));
    } else {
        arguments.emplace_back("auto");
    }
    return sendCommand("iw", arguments);
}

std::expected<int, Error> Velkor::getPower() const
{
    traceUrl();
    return decode::power(getWirelessInfo());
}

std::expected<void, Error> Velkor::setFrequency(const std::string &band, const std::string &channel,
                                                const std::string &bandwidth) const
{
    traceUrl();
    // The script's outcome is not awaited, so this reports success even when the script fails.
    // setFrequencyAnswered returns the script's answer instead.
    sendRequestNoWait(command("/usr/share/simpleconfig/band_switching.sh", {band, channel, bandwidth}));
    return {};
}

std::expected<void, Error> Velkor::setFrequencyAnswered(const std::string &band, const std::string &channel,
                                                        const std::string &bandwidth) const
{
    traceUrl();
    return sendCommand("/usr/share/simpleconfig/band_switching.sh", {band, channel, bandwidth});
}

std::expected<void, Error> Velkor::setFrequencyGlobal(const std::string &model, const std::string &frequency,
                                                      const std::string &bandwidth, int count) const
{
    traceUrl();
    // "5180" becomes 5180; a value that is not a number returns toInt's error before the request
    // is sent. mode_change is always sent as 0.
    const auto mhz = toInt(frequency);
    if (!mhz)
        return std::unexpected(mhz.error());
    const json arguments{
        {"bandwidth", bandwidth}, {"count", count}, {"frequency", *mhz}, {"mode_change", 0}, {"model", model}};
    sendRequestNoWait(ubusCall("message-system", "chswitch", arguments));
    return {};
}

std::expected<Frequency, Error> Velkor::getFrequency() const
{
    traceUrl();
    // The decode needs both the wireless info and the firmware. Each failure is logged with its
    // step and then returned.
    const auto info = getWirelessInfo();
    if (!info) {
        VELKOR_LOG(Level::Error, "Failed to get Wireless info for frequency: " + info.error().message);
        return std::unexpected(info.error());
    }
    const auto firmware = getFirmware();
    if (!firmware) {
        VELKOR_LOG(Level::Error, "Failed to get Firmware for frequency: " + firmware.error().message);
        return std::unexpected(firmware.error());
    }
    return decode::frequency(*info, *firmware);
}

std::expected<void, Error> Velkor::setDistance(int distance) const
{
    traceUrl();
    // The distance goes to iw unchecked; any range check is left to the radio.
    return sendCommand("iw", {"phy0", "set", "distance", std::to_string(distance)});
}

std::expected<int, Error> Velkor::getDistance() const
{
    traceUrl();
    const auto out = commandOutput("uci", {"get", "wireless.radio0.distance"});
    if (!out)
        return std::unexpected(out.error());
    return toInt(*out);
}

std::expected<void, Error> Velkor::setTransport(std::string transport) const
{
    traceUrl();
    if (!isPlainToken(transport))
        return makeError(ErrorKind::Invalid, -1, "Invalid transport value");
    // The value is appended as one argument, e.g. "socat.http.transport=udp", which is why
    // isPlainToken must pass first.
    return sendCommand("uci", {"set", "socat.http.transport=" + transport});
}

std::expected<std::string, Error> Velkor::getTransport() const
{
    traceUrl();
    auto out = commandOutput("uci", {"get", "socat.http.transport"});
    if (!out)
        return std::unexpected(out.error());
    // uci ends its output with a newline, which is removed before the value is returned.
    std::erase(*out, '\n');
    return *out;
}

std::expected<void, Error> Velkor::serviceRestart(Service service) const
{
    traceUrl();
    // The failure is logged here and the same error returned, so callers need not log it again.
    const auto sent = sendCommand(initScript(service), {"restart"});
    if (!sent) {
        VELKOR_LOG(Level::Error, "Failed to restart service: " + sent.error().message);
        return std::unexpected(sent.error());
    }
    return {};
}

} // namespace Velkor
