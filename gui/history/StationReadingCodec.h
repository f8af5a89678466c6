#pragma once

#include "HistoryTypes.h"

#include <QByteArray>

#include <vector>

namespace VelkorGUI {

// A sample's station readings as stored: 8 bytes each (MAC, signal, noise), at most
// kMaxStationsPerSample of them.
inline constexpr int kMaxStationsPerSample = 64;
QByteArray encodeStationReadings(const std::vector<StationReading> &readings);
std::vector<StationReading> decodeStationReadings(const QByteArray &bytes);

} // namespace VelkorGUI
