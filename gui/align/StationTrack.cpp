/*
 * Keeps one direction's readings. add appends each reading, drops those more than a minute older
 * than the newest, and replaces the peak only on a strictly higher SNR.
 */
#include "StationTrack.h"

namespace VelkorGUI {

void StationTrack::add(const AlignReading &reading)
{
    readings.push_back(reading);
    while (!readings.empty() && readings.front().atMs < reading.atMs - kTrendMs)
        readings.pop_front();
    present = true;
    if (!best || reading.snrDb > best->snrDb)
        best = reading;
}

std::optional<AlignReading> StationTrack::latest() const
{
    if (!heard())
        return std::nullopt;
    return readings.back();
}

} // namespace VelkorGUI
