#pragma once

#include "HistoryTypes.h"

#include <QByteArray>

class QSqlQuery;

#include <vector>

namespace VelkorGUI {

// A sample's station readings as stored: 8 bytes each (MAC, signal, noise), at most
// kMaxStationsPerSample of them.
inline constexpr int kMaxStationsPerSample = 64;
QByteArray encodeStationReadings(const std::vector<StationReading> &readings);
std::vector<StationReading> decodeStationReadings(const QByteArray &bytes);

// One full-resolution sample from a row of both stores' sample reads: time, reachable, SNR,
// stations, MCS, power, readings, in that order.
HistoryPoint samplePointFromRow(const QSqlQuery &row);

} // namespace VelkorGUI
