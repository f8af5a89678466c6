#pragma once

// The fleet the history benches write: radio hosts and one radio's sample of a cycle, alike
// for every bench that fills a store.
#include <HistoryTypes.h>

#include <QString>

#include <random>

namespace benchdata {

using namespace VelkorGUI;

inline QString hostOf(int radio)
{
    return QStringLiteral("10.%1.%2.1").arg(radio / 250).arg(radio % 250);
}

inline LinkSample makeSample(int radio, HistoryTime at, std::mt19937 &random)
{
    LinkSample s;
    s.host = hostOf(radio);
    s.at = at;
    s.reachable = random() % 200 != 0;
    if (!s.reachable)
        return s;
    const int stations = 1 + radio % 3;
    s.stations = stations;
    s.mcs = 5 + radio % 4;
    s.power = 20;
    int weakest = 100;
    for (int i = 0; i < stations; ++i) {
        const int signal = -55 - static_cast<int>(random() % 20) - radio % 7;
        const int noise = -95;
        weakest = std::min(weakest, signal - noise);
        s.stationReadings.push_back(StationReading{
            {0x02, 0, 0, std::uint8_t(radio >> 8), std::uint8_t(radio), std::uint8_t(i)}, signal, noise});
    }
    s.weakestSnr = weakest;
    return s;
}

} // namespace benchdata
