/*
 * Converts a sample's station readings to and from the packed bytes kept in storage, and turns one
 * stored sample row into a HistoryPoint. Encoding keeps at most kMaxStationsPerSample readings and
 * squeezes signal and noise into one signed byte each; decoding reads whole 8-byte records back.
 * samplePointFromRow decodes column 6 with decodeStationReadings.
 */
#include "StationReadingCodec.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace VelkorGUI {

namespace {

// The MAC fills bytes 0 to 5 of a record, signal byte 6 and noise byte 7, the offsets the decoder
// reads.
constexpr int kStationReadingBytes = 8;

std::optional<int> nullableInt(const QVariant &value)
{
    // SQL NULL becomes nullopt, so a missing value stays distinct from 0.
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

ValueSpread single(int value)
{
    return ValueSpread{1, double(value), double(value), double(value)};
}

} // namespace

QByteArray encodeStationReadings(const std::vector<StationReading> &readings)
{
    QByteArray bytes;
    // Extra readings are dropped: 70 readings store only the first 64, 512 bytes.
    const int count = std::min(static_cast<int>(readings.size()), kMaxStationsPerSample);
    bytes.reserve(count * kStationReadingBytes);
    for (int i = 0; i < count; ++i) {
        const StationReading &r = readings[static_cast<std::size_t>(i)];
        for (std::uint8_t byte : r.mac)
            bytes.append(static_cast<char>(byte));
        // Clamped before narrowing, so a signal of -130 is stored as -128 rather than wrapping
        // round.
        bytes.append(static_cast<char>(static_cast<std::int8_t>(std::clamp(r.signal, -128, 127))));
        bytes.append(static_cast<char>(static_cast<std::int8_t>(std::clamp(r.noise, -128, 127))));
    }
    return bytes;
}

std::vector<StationReading> decodeStationReadings(const QByteArray &bytes)
{
    std::vector<StationReading> readings;
    // A trailing fragment shorter than 8 bytes is ignored; empty bytes give no readings.
    for (qsizetype at = 0; at + kStationReadingBytes <= bytes.size(); at += kStationReadingBytes) {
        StationReading r;
        for (std::size_t i = 0; i < r.mac.size(); ++i)
            r.mac[i] = static_cast<std::uint8_t>(bytes[at + static_cast<qsizetype>(i)]);
        // The int8 cast restores the sign whether or not char is signed.
        r.signal = static_cast<std::int8_t>(bytes[at + 6]);
        r.noise = static_cast<std::int8_t>(bytes[at + 7]);
        readings.push_back(r);
    }
    return readings;
}

HistoryPoint samplePointFromRow(const QSqlQuery &row)
{
    HistoryPoint p;
    p.at = row.value(0).toLongLong();
    p.samples = 1;
    p.reachableSamples = row.value(1).toBool() ? 1 : 0;
    if (const auto snr = nullableInt(row.value(2)))
        p.snr = single(*snr);
    if (const auto stations = nullableInt(row.value(3)))
        p.stations = single(*stations);
    p.mcs = nullableInt(row.value(4));
    p.power = nullableInt(row.value(5));
    p.stationReadings = decodeStationReadings(row.value(6).toByteArray());
    return p;
}

} // namespace VelkorGUI
