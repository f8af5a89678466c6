/*
 * Decodes radio JSON into the records. Each from_json starts from a default record and fills it
 * member by member through read overloads, which keep the default for an absent member. Only at
 * the end is the record assigned to the output, so a throw midway leaves the output unchanged.
 * Integer members are range-checked before conversion, so an out-of-range number throws
 * std::out_of_range. Some lists take objects or texts alike.
 */
#include "Records.h"

#include "Helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Velkor {

namespace {

template <typename T> void read(const json &j, const char *key, T &field)
{
    // The current value is the default, so an absent key keeps the initialiser. A present member
    // of another type, or a j that is not an object, throws in the library.
    field = j.value(key, field);
}

// Converting a number outside the field's range has no defined result; such a
// member is a decoding failure like a member of the wrong type.
template <typename Int> bool fitsIn(const json &value)
{
    // For int, the bounds are -2147483648.0 and 2147483648.0. 2147483647.9 passes because it
    // truncates to the maximum, and 2147483648.0 fails. The upper test needs no trunc, since
    // anything below 2^31 truncates to at most 2^31-1.
    if (value.is_number_float()) {
        // Floats truncate toward zero; both limits of a signed type are powers of two.
        const double lowest = static_cast<double>(std::numeric_limits<Int>::min());
        const double number = value.get<double>();
        return std::trunc(number) >= lowest && number < -lowest;
    }
    // Compared without converting: 3000000000 fails for int but fits int64_t.
    if (value.is_number_unsigned())
        return std::in_range<Int>(value.get<json::number_unsigned_t>());
    if (value.is_number_integer())
        return std::in_range<Int>(value.get<json::number_integer_t>());
    return true; // booleans convert; other types fail in the library with its own text
}

template <typename Int> void requireRange(const json &value, const char *key)
{
    if (!fitsIn<Int>(value))
        throw std::out_of_range(std::string("number out of range for \"") + key + "\": " + value.dump());
}

// Being more constrained, this overload wins over the generic one for every integral field except
// bool, so int and int64_t members all get the range check.
template <typename Int>
    requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
void read(const json &j, const char *key, Int &field)
{
    if (j.is_object())
        if (const auto it = j.find(key); it != j.end())
            requireRange<Int>(*it, key);
    field = j.value(key, field);
}

// The non-template overload is preferred for vector<int> fields, so each element is range-checked.
// A present value that is not an array is left to value() below, which throws.
void read(const json &j, const char *key, std::vector<int> &field)
{
    if (j.is_object())
        if (const auto it = j.find(key); it != j.end() && it->is_array())
            for (const auto &element : *it)
                requireRange<int>(element, key);
    field = j.value(key, field);
}

// "ADDRESS/MASK" with a decimal mask; without one the whole text is the address.
std::pair<std::string, int> splitPrefixText(const std::string &text)
{
    // The mask must be one to three digits after the last slash, so stoi cannot fail. "fd00::/48"
    // gives ("fd00::", 48); "host/abc" or "a/1234" gives the whole text with -1.
    const auto slash = text.rfind('/');
    if (slash != std::string::npos && text.size() - slash - 1 >= 1 && text.size() - slash - 1 <= 3 &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(slash) + 1, text.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; }))
        return {text.substr(0, slash), std::stoi(text.substr(slash + 1))};
    return {text, -1};
}

IpAddress prefixFromText(const std::string &text)
{
    auto [address, mask] = splitPrefixText(text);
    return IpAddress{std::move(address), mask};
}

Route routeFromText(const std::string &text)
{
    auto [target, mask] = splitPrefixText(text);
    Route route;
    route.target = std::move(target);
    route.mask = mask;
    return route;
}

Neighbor neighborFromText(const std::string &text)
{
    Neighbor neighbor;
    neighbor.address = text;
    return neighbor;
}

// A list whose elements are objects (what radios send) or texts (older shape).
template <typename T>
void readObjectsOrTexts(const json &j, const char *key, std::vector<T> &field, T (*fromText)(const std::string &))
{
    if (!j.is_object())
        return; // the record's other members raise the library's error for this
    const auto it = j.find(key);
    if (it == j.end())
        return;
    std::vector<T> list;
    // get<std::vector<json>> throws for a non-array. The list is built in full before it replaces
    // the field.
    for (const json &element : it->get<std::vector<json>>())
        list.push_back(element.is_string() ? fromText(element.get<std::string>()) : element.get<T>());
    field = std::move(list);
}

} // namespace

void from_json(const json &j, Release &r)
{
    Release d;
    read(j, "distribution", d.distribution);
    read(j, "version", d.version);
    read(j, "revision", d.revision);
    read(j, "target", d.target);
    read(j, "description", d.description);
    r = std::move(d);
}

void from_json(const json &j, Firmware &f)
{
    Firmware d;
    read(j, "kernel", d.kernel);
    read(j, "hostname", d.hostname);
    read(j, "system", d.system);
    read(j, "model", d.model);
    read(j, "board_name", d.board_name);
    // An absent "release" keeps the all-empty Release above. A present one is decoded by its own
    // from_json, whose missing members become "N/A".
    read(j, "release", d.release);
    read(j, "parent_model", d.parent_model);
    read(j, "sub_model", d.sub_model);
    f = std::move(d);
}

void from_json(const json &j, AssociationRxTxData &out)
{
    AssociationRxTxData d;
    read(j, "drop_misc", d.drop_misc);
    read(j, "failed", d.failed);
    read(j, "retries", d.retries);
    read(j, "packets", d.packets);
    read(j, "bytes", d.bytes);
    read(j, "ht", d.ht);
    read(j, "vht", d.vht);
    read(j, "he", d.he);
    read(j, "mhz", d.mhz);
    read(j, "rate", d.rate);
    read(j, "mcs", d.mcs);
    read(j, "40mhz", d.mhz40);
    read(j, "short_gi", d.short_gi);
    out = d;
}

void from_json(const json &j, Association &a)
{
    Association d;
    read(j, "mac", d.mac);
    read(j, "signal", d.signal);
    read(j, "signal_ant", d.signal_ant);
    read(j, "signal_avg", d.signal_avg);
    read(j, "noise", d.noise);
    read(j, "inactive", d.inactive);
    read(j, "connected_time", d.connected_time);
    read(j, "thr", d.thr);
    read(j, "authorized", d.authorized);
    read(j, "authenticated", d.authenticated);
    read(j, "preamble", d.preamble);
    read(j, "wme", d.wme);
    read(j, "mfp", d.mfp);
    read(j, "tdls", d.tdls);
    read(j, "mesh llid", d.mesh_llid);
    read(j, "mesh plid", d.mesh_plid);
    read(j, "mesh plink", d.mesh_plink);
    read(j, "mesh local PS", d.mesh_local_ps);
    read(j, "mesh peer PS", d.mesh_peer_ps);
    read(j, "mesh non-peer PS", d.mesh_non_peer_ps);
    // An absent "rx" or "tx" stays zeroRxTxData, but a present object fills its missing members
    // with AssociationRxTxData's -1 defaults.
    read(j, "rx", d.rx);
    read(j, "tx", d.tx);
    a = std::move(d);
}

void from_json(const json &j, Channel &c)
{
    Channel d;
    read(j, "freq", d.freq);
    read(j, "ch", d.ch);
    c = d;
}

void from_json(const json &j, SupportedFrequencies &s)
{
    SupportedFrequencies d;
    read(j, "model", d.model);
    // Unlike read, a "channels" value of another type is ignored and leaves the list empty.
    if (const auto it = j.find("channels"); it != j.end() && it->is_array())
        d.channels = it->get<std::vector<Channel>>();
    if (const auto it = j.find("bandwidth"); it != j.end() && it->is_array()) {
        // Stops at the first element that is not an object or has no integer "bw" and keeps the
        // ones before it: [{"bw":20},{},{"bw":80}] gives [20].
        for (const auto &element : *it) {
            if (!element.is_object())
                break;
            const auto bw = element.find("bw");
            const auto value = bw == element.end() ? std::nullopt : intValue(*bw);
            if (!value)
                break;
            d.bandwidths.push_back(*value);
        }
    }
    s = std::move(d);
}

void from_json(const json &j, IpAddress &a)
{
    IpAddress d;
    read(j, "address", d.address);
    read(j, "mask", d.mask);
    a = std::move(d);
}

void from_json(const json &j, Route &r)
{
    Route d;
    read(j, "target", d.target);
    read(j, "mask", d.mask);
    read(j, "nexthop", d.nexthop);
    read(j, "metric", d.metric);
    read(j, "source", d.source);
    r = std::move(d);
}

void from_json(const json &j, Neighbor &n)
{
    Neighbor d;
    read(j, "address", d.address);
    read(j, "mac", d.mac);
    // The interface daemon writes the flag as a number.
    if (const auto router = j.find("router"); router != j.end())
        d.router = router->is_number() ? router->get<double>() != 0 : router->get<bool>();
    n = std::move(d);
}

void from_json(const json &j, InactiveIp &i)
{
    InactiveIp d;
    read(j, "ipv4-address", d.ipv4_address);
    read(j, "ipv6-address", d.ipv6_address);
    readObjectsOrTexts(j, "route", d.route, routeFromText);
    read(j, "dns-server", d.dns_server);
    read(j, "dns-search", d.dns_search);
    readObjectsOrTexts(j, "neighbors", d.neighbors, neighborFromText);
    i = std::move(d);
}

void from_json(const json &j, Ip &ip)
{
    Ip d;
    read(j, "up", d.up);
    read(j, "pending", d.pending);
    read(j, "available", d.available);
    read(j, "autostart", d.autostart);
    read(j, "dynamic", d.dynamic);
    read(j, "uptime", d.uptime);
    read(j, "l3_device", d.l3_device);
    read(j, "proto", d.proto);
    read(j, "device", d.device);
    read(j, "updated", d.updated);
    read(j, "metric", d.metric);
    read(j, "dns_metric", d.dns_metric);
    read(j, "delegation", d.delegation);
    read(j, "ipv4-address", d.ipv4_address);
    read(j, "ipv6-address", d.ipv6_address);
    read(j, "dns-search", d.dns_search);
    read(j, "dns-server", d.dns_server);
    readObjectsOrTexts(j, "ipv6-prefix", d.ipv6_prefix, prefixFromText);
    readObjectsOrTexts(j, "ipv6-prefix-assignment", d.ipv6_prefix_assignment, prefixFromText);
    readObjectsOrTexts(j, "neighbors", d.neighbors, neighborFromText);
    readObjectsOrTexts(j, "route", d.route, routeFromText);
    read(j, "inactive", d.inactive);
    ip = std::move(d);
}

void from_json(const json &j, SystemInfo &s)
{
    SystemInfo d;
    read(j, "cpu_load", d.cpu_load);
    read(j, "freemem", d.freemem);
    read(j, "localtime", d.localtime);
    s = std::move(d);
}

void from_json(const json &j, StationStats &s)
{
    StationStats d;
    read(j, "mac", d.mac);
    read(j, "inactive", d.inactive);
    read(j, "rssi", d.rssi);
    read(j, "rssi_ant", d.rssi_ant);
    read(j, "pl_ratio", d.pl_ratio);
    read(j, "tx_bytes", d.tx_bytes);
    read(j, "tx_retries", d.tx_retries);
    read(j, "tx_failed", d.tx_failed);
    read(j, "mcs", d.mcs);
    s = std::move(d);
}

void from_json(const json &j, LinkState &l)
{
    LinkState d;
    // An absent "sysinfo" keeps the zeros above. A present object missing "freemem" or "localtime"
    // gets SystemInfo's -1 defaults.
    read(j, "sysinfo", d.sysinfo);
    read(j, "oper_chan", d.oper_chan);
    read(j, "oper_freq", d.oper_freq);
    read(j, "chan_width", d.chan_width);
    read(j, "noise", d.noise);
    read(j, "activity", d.activity);
    read(j, "lna_status", d.lna_status);
    read(j, "sta_stats", d.sta_stats);
    l = std::move(d);
}

} // namespace Velkor
