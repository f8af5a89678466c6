#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>

namespace VelkorGUI {

// One reading of a link as a radio reported it; `atMs` on the session's steady clock,
// `wallMs` since the epoch (for the time a peak is shown with).
struct AlignReading {
    qint64 atMs = 0;
    qint64 wallMs = 0;
    int signalDbm = 0;
    int snrDb = 0;
};

// What alignment keeps of one direction of a link: the latest reading, the best one
// (by SNR; the first time it was reached) and the last minute for the trend.
class StationTrack {
public:
    static constexpr qint64 kTrendMs = 60'000;

    void add(const AlignReading &reading);
    // The station was missing from a read: the trend shows a gap, the latest value goes.
    void markMissing() { present = false; }

    bool heard() const { return present && !readings.empty(); }
    std::optional<AlignReading> latest() const;
    std::optional<AlignReading> peak() const { return best; }
    const std::deque<AlignReading> &trend() const { return readings; }
    void resetPeak() { best.reset(); }

private:
    std::deque<AlignReading> readings;
    std::optional<AlignReading> best;
    bool present = false;
};

} // namespace VelkorGUI
