#pragma once

#include <RadioTypes.h>

#include <QDateTime>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace VelkorGUI {

// How the radio answers, as the fleet view words it.
enum class FleetConnection : qint32 {
    Connected = 0,
    Connecting = 1,
    Unreachable = 2,
    NotConnected = 3, // PASSIVE radios are not contacted
};

struct SnrSample {
    qint64 atMs = 0; // since the epoch
    int snrDb = 0;

    friend bool operator==(const SnrSample &, const SnrSample &) = default;
};

// The weakest-link SNR of the last hour, oldest first. Bounded in count and age, so a
// long session or a burst of manual refreshes never grows it.
class SnrHistory {
public:
    SnrHistory(qint64 windowMs, int capacity) : windowMs(windowMs), capacity(capacity) {}

    void add(const SnrSample &sample);
    // Readings from before this program saw the radio (what a shared history kept), oldest
    // first: only those older than the first one kept go in, so nothing is counted twice.
    void addOlder(const std::vector<SnrSample> &older);
    // Drops what is older than the window before `nowMs`.
    void age(qint64 nowMs);
    // A copy without what is older than the window before `nowMs`: a radio that stopped
    // reporting has no new reading to age its ring.
    SnrHistory agedAt(qint64 nowMs) const;
    const std::deque<SnrSample> &samples() const { return kept; }
    std::optional<int> minimum() const { return lowest; }
    std::optional<double> mean() const;

private:
    void recount();

    qint64 windowMs;
    int capacity;
    std::deque<SnrSample> kept;
    std::optional<int> lowest;
    qint64 sum = 0;
};

// One radio as the fleet view shows it: only what the radio reported, with when it last
// answered. A plain value, so a copy can be written out on another thread.
struct FleetRow {
    QString host;
    QString name;
    DeviceState state = DeviceState::PASSIVE;
    bool isBase = false;
    FleetConnection connection = FleetConnection::NotConnected;
    std::optional<int> weakestSnrDb;
    std::optional<int> stations;
    std::optional<int> mcs;
    std::optional<int> powerDbm;
    std::optional<Velkor::Frequency> frequency;
    QString model;
    QString firmware;
    QDateTime lastSeen; // invalid until the radio first answers
    QString collector;  // the shared database's collector that polls it; empty: none
    SnrHistory snrHistory{3'600'000, 240};
    quint64 hostOrder = 0; // the IPv4 address and port as a number; 0 for a name
    // Whether the last connection attempt failed; kept apart from the record's status,
    // which stays "in progress" after a failed refresh.
    bool unreachable = false;
};

} // namespace VelkorGUI
