#include "StationReadingCodec.h"

#include <algorithm>

namespace VelkorGUI {

namespace {

constexpr int kStationReadingBytes = 8;

} // namespace

QByteArray encodeStationReadings(const std::vector<StationReading> &readings)
{
    QByteArray bytes;
    const int count = std::min(static_cast<int>(readings.size()), kMaxStationsPerSample);
    bytes.reserve(count * kStationReadingBytes);
    for (int i = 0; i < count; ++i) {
        const StationReading &r = readings[static_cast<std::size_t>(i)];
        for (std::uint8_t byte : r.mac)
            bytes.append(static_cast<char>(byte));
        bytes.append(static_cast<char>(static_cast<std::int8_t>(std::clamp(r.signal, -128, 127))));
        bytes.append(static_cast<char>(static_cast<std::int8_t>(std::clamp(r.noise, -128, 127))));
    }
    return bytes;
}

std::vector<StationReading> decodeStationReadings(const QByteArray &bytes)
{
    std::vector<StationReading> readings;
    for (qsizetype at = 0; at + kStationReadingBytes <= bytes.size(); at += kStationReadingBytes) {
        StationReading r;
        for (std::size_t i = 0; i < r.mac.size(); ++i)
            r.mac[i] = static_cast<std::uint8_t>(bytes[at + static_cast<qsizetype>(i)]);
        r.signal = static_cast<std::int8_t>(bytes[at + 6]);
        r.noise = static_cast<std::int8_t>(bytes[at + 7]);
        readings.push_back(r);
    }
    return readings;
}

} // namespace VelkorGUI
