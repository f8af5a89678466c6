#pragma once

#include "SharedAlert.h"

#include <SharedAlertRecords.h>

#include <QHash>

#include <vector>

namespace VelkorGUI {

// The shared alerts, folded from the events the store hands out: in any order and
// more than once (a batch a collector held back arrives late; reads overlap). Each read
// costs the radios and rules it touches, never a pass over the whole fleet. A plain
// value on whichever thread uses it.
class AlertLedger {
public:
    // What the events and acknowledgements changed.
    SharedAlertsUpdate apply(const AlertActivity &activity);
    // Forgets the alerts that ended before `before`, with their events.
    void forgetEndedBefore(HistoryTime before);

    const SharedAlert *find(const AlertKey &key) const;

    // The rule a stored event names; none for a name this version does not know.
    static std::optional<AlertRule> ruleNamed(const QString &name);

private:
    struct Event {
        HistoryTime at = 0;
        HistoryEventKind kind = HistoryEventKind::Problem;
        QString text;
        QString recorder;
        bool byCollector = true;
    };
    struct Track {
        std::vector<Event> events;       // by time; a recovery after a problem of the same second
        std::vector<SharedAlert> alerts; // by opening
    };
    using TrackKey = std::pair<QString, int>;

    std::vector<SharedAlert> derive(const TrackKey &key, const Track &track) const;

    QHash<TrackKey, Track> tracks;
    QHash<AlertKey, Acknowledgement> acknowledgements;
};

} // namespace VelkorGUI
