#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace VelkorGUI {

// Times in the history are whole seconds since the epoch, UTC.
using HistoryTime = qint64;

struct StationReading {
    std::array<std::uint8_t, 6> mac{};
    int signal = 0; // dBm
    int noise = 0;  // dBm

    int snr() const { return signal - noise; }
    friend bool operator==(const StationReading &, const StationReading &) = default;
};

// What one refresh cycle said about one radio's link.
struct LinkSample {
    QString host;
    HistoryTime at = 0;
    bool reachable = false;
    std::optional<int> weakestSnr;
    std::optional<int> stations;
    std::optional<int> mcs;
    std::optional<int> power;
    std::vector<StationReading> stationReadings;

    friend bool operator==(const LinkSample &, const LinkSample &) = default;
};

enum class HistoryEventKind : int {
    FrequencyChange = 0,
    Problem = 1,
    Recovery = 2,
};

// A moment worth marking on the chart: a new frequency, an alert opened or closed.
// An event is identified by radio, time, kind and rule: two rules that change in the same
// second are two events.
struct HistoryEvent {
    QString host;
    HistoryTime at = 0;
    HistoryEventKind kind = HistoryEventKind::FrequencyChange;
    QString text;
    // The alert rule a problem or recovery belongs to ("unreachable"); empty for a frequency
    // change (and for alerts of old histories whose text named no rule).
    QString rule = {};

    friend bool operator==(const HistoryEvent &, const HistoryEvent &) = default;
};

struct HistoryBatch {
    std::vector<LinkSample> samples;
    std::vector<HistoryEvent> events;

    bool empty() const { return samples.empty() && events.empty(); }
};

// min / mean / max over the readings that had a value; `count` of them zero means none.
struct ValueSpread {
    int count = 0;
    double min = 0;
    double mean = 0;
    double max = 0;

    friend bool operator==(const ValueSpread &, const ValueSpread &) = default;
};

// One point of a chart: a single sample at full resolution, or a 5-minute summary.
struct HistoryPoint {
    HistoryTime at = 0;
    bool summary = false;
    int samples = 0;
    int reachableSamples = 0;
    ValueSpread snr;
    ValueSpread stations;
    // Full resolution only.
    std::optional<int> mcs;
    std::optional<int> power;
    std::vector<StationReading> stationReadings;
    // Who took a full-resolution sample, when the store is shared and it was someone else
    // (a collector's id); empty otherwise.
    QString recordedBy = {};
};

enum class HistoryResolution { Full, Summary };

struct HistorySeries {
    QString host;
    HistoryTime from = 0;
    HistoryTime to = 0;
    HistoryResolution resolution = HistoryResolution::Full;
    std::vector<HistoryPoint> points; // in time order
    std::vector<HistoryEvent> events; // in time order
    // The alerts still open at `from`: per rule, the last problem or recovery before `from`,
    // where that is a problem. Lets a chart shade an alert that opened before its range.
    std::vector<HistoryEvent> openAtStart;
};

// One radio's weakest-station SNR over a recent stretch, oldest first (the fleet's last hour).
struct SnrTrail {
    QString host;
    std::vector<std::pair<HistoryTime, int>> snr; // time, dB
};
using SnrTrails = std::vector<SnrTrail>;

// Radio texts kept in the history are cut to this many characters.
inline constexpr int kMaxHistoryTextChars = 120;
inline constexpr qint64 kSummarySeconds = 5 * 60;
inline constexpr qint64 kFullResolutionSeconds = 48 * 3600;
inline constexpr qint64 kSummaryRetentionSeconds = 90 * 24 * 3600;
// Ranges up to this long are read sample by sample; longer ones as 5-minute summaries.
inline constexpr qint64 kLongestFullResolutionRange = 24 * 3600;

QString historyEventKindName(HistoryEventKind kind);
QString macText(const std::array<std::uint8_t, 6> &mac);
std::optional<std::array<std::uint8_t, 6>> parseMac(const QString &text);

// Registers the history's types for queued signals. Safe to call often.
void registerHistoryMetaTypes();

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::HistoryBatch)
Q_DECLARE_METATYPE(VelkorGUI::HistorySeries)
Q_DECLARE_METATYPE(VelkorGUI::SnrTrails)
