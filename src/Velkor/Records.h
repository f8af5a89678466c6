#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Velkor {

using json = nlohmann::json;

struct Release {
    std::string distribution = "N/A";
    std::string version = "N/A";
    std::string revision = "N/A";
    std::string target = "N/A";
    std::string description = "N/A";

    friend bool operator==(const Release &, const Release &) = default;
};

struct Firmware {
    std::string kernel = "N/A";
    std::string hostname = "N/A";
    std::string system = "N/A";
    std::string model = "N/A";
    std::string board_name = "N/A";
    Release release{"", "", "", "", ""};
    std::string parent_model = "N/A";
    std::string sub_model = "N/A";

    friend bool operator==(const Firmware &, const Firmware &) = default;
};

// Byte and packet counters are 64-bit: a busy link passes 2^31 bytes within minutes.
struct AssociationRxTxData {
    std::int64_t drop_misc = -1;
    std::int64_t failed = -1;
    std::int64_t retries = -1;
    std::int64_t packets = -1;
    std::int64_t bytes = -1;
    bool ht = false;
    bool vht = false;
    bool he = false;
    int mhz = -1;
    int rate = -1;
    int mcs = -1;
    bool mhz40 = false;
    bool short_gi = false;

    friend bool operator==(const AssociationRxTxData &, const AssociationRxTxData &) = default;
};

// The value a station's "rx"/"tx" takes when the object is missing altogether.
inline AssociationRxTxData zeroRxTxData()
{
    return AssociationRxTxData{0, 0, 0, 0, 0, false, false, false, 0, 0, 0, false, false};
}

struct Association {
    std::string mac = "N/A";
    int signal = -1;
    std::vector<int> signal_ant;
    int signal_avg = -1;
    int noise = -1;
    int inactive = -1;
    int connected_time = -1;
    int thr = -1;
    bool authorized = false;
    bool authenticated = false;
    std::string preamble = "N/A";
    bool wme = false;
    bool mfp = false;
    bool tdls = false;
    int mesh_llid = -1;
    int mesh_plid = -1;
    std::string mesh_plink = "N/A";
    std::string mesh_local_ps = "N/A";
    std::string mesh_peer_ps = "N/A";
    std::string mesh_non_peer_ps = "N/A";
    AssociationRxTxData rx = zeroRxTxData();
    AssociationRxTxData tx = zeroRxTxData();

    friend bool operator==(const Association &, const Association &) = default;
};

struct Channel {
    int freq = -1; // the channel number, despite the device's member name
    int ch = -1;   // the channel's centre frequency in MHz

    friend bool operator==(const Channel &, const Channel &) = default;
};

struct SupportedFrequencies {
    std::string model;
    std::vector<Channel> channels;
    std::vector<int> bandwidths;

    friend bool operator==(const SupportedFrequencies &, const SupportedFrequencies &) = default;
};

struct Frequency {
    std::string band;
    int channel = 0;
    int frequency = 0;
    int bandwidth = 0;

    friend bool operator==(const Frequency &, const Frequency &) = default;
};

struct MulticastTxq {
    std::int64_t qsz_byt = 0;
    std::int64_t qsz_pkt = 0;
    int flows = 0;
    std::int64_t drops = 0;
    std::int64_t marks = 0;
    std::int64_t overlmt = 0;
    std::int64_t hashcol = 0;
    std::int64_t tx_bytes = 0;
    std::int64_t tx_packets = 0;

    friend bool operator==(const MulticastTxq &, const MulticastTxq &) = default;
};

struct WirelessInfo {
    int ifindex = 0;
    std::string wdev;
    std::string addr;
    std::string type;
    int wiphy = 0;
    std::string channel;
    std::string frequency;
    std::string width;
    std::string txpower;
    MulticastTxq multicastTxq;

    friend bool operator==(const WirelessInfo &, const WirelessInfo &) = default;
};

struct IpAddress {
    std::string address = "N/A";
    int mask = -1;
};

// One route of an interface. Radios list routes as objects; a text entry
// "TARGET/MASK" fills only the target and the mask.
struct Route {
    std::string target = "N/A";
    int mask = -1;
    std::string nexthop = "N/A";
    int metric = -1;
    std::string source = "N/A";
};

// One neighbour entry of an interface. Radios list neighbours as objects (the address,
// the MAC where known, whether it is a router); a text entry is the address alone.
struct Neighbor {
    std::string address = "N/A";
    std::string mac = "N/A";
    bool router = false;

    friend bool operator==(const Neighbor &, const Neighbor &) = default;
};

struct InactiveIp {
    std::vector<IpAddress> ipv4_address;
    std::vector<IpAddress> ipv6_address;
    std::vector<Route> route;
    std::vector<std::string> dns_server;
    std::vector<std::string> dns_search;
    std::vector<Neighbor> neighbors;
};

struct Ip {
    bool up = false;
    bool pending = false;
    bool available = false;
    bool autostart = false;
    bool dynamic = false;
    int uptime = -1;
    std::string l3_device = "N/A";
    std::string proto = "N/A";
    std::string device = "N/A";
    std::vector<std::string> updated;
    int metric = -1;
    int dns_metric = -1;
    bool delegation = false;
    std::vector<IpAddress> ipv4_address;
    std::vector<IpAddress> ipv6_address;
    std::vector<std::string> dns_search;
    std::vector<std::string> dns_server;
    // Prefixes as address and mask, whether listed as objects or as "ADDRESS/MASK" texts.
    std::vector<IpAddress> ipv6_prefix;
    std::vector<IpAddress> ipv6_prefix_assignment;
    std::vector<Neighbor> neighbors;
    std::vector<Route> route;
    InactiveIp inactive;
};

struct SystemInfo {
    std::vector<int> cpu_load;
    int freemem = -1;
    int localtime = -1;
};

struct StationStats {
    std::string mac = "N/A";
    int inactive = -1;
    int rssi = -1;
    std::vector<int> rssi_ant;
    int pl_ratio = -1;
    std::int64_t tx_bytes = -1;
    std::int64_t tx_retries = -1;
    std::int64_t tx_failed = -1;
    int mcs = -1;
};

struct LinkState {
    SystemInfo sysinfo{{}, 0, 0};
    int oper_chan = -1;
    int oper_freq = -1;
    std::string chan_width = "N/A";
    std::string noise = "N/A";
    int activity = -1;
    std::string lna_status = "N/A";
    std::vector<StationStats> sta_stats;
};

// Decoders follow the JSON library's value()-with-default rules: absent members
// take the defaults above, present members of the wrong type throw.
void from_json(const json &j, Release &r);
void from_json(const json &j, Firmware &f);
void from_json(const json &j, AssociationRxTxData &d);
void from_json(const json &j, Association &a);
void from_json(const json &j, Channel &c);
void from_json(const json &j, SupportedFrequencies &s);
void from_json(const json &j, IpAddress &a);
void from_json(const json &j, Route &r);
void from_json(const json &j, Neighbor &n);
void from_json(const json &j, InactiveIp &i);
void from_json(const json &j, Ip &ip);
void from_json(const json &j, SystemInfo &s);
void from_json(const json &j, StationStats &s);
void from_json(const json &j, LinkState &l);

} // namespace Velkor
