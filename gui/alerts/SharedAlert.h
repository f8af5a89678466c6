#pragma once

#include "AlertRules.h"

#include <HistoryTypes.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

namespace VelkorGUI {

// An alert's identity on every desktop and collector alike: its radio, its rule and the
// second it opened.
struct AlertKey {
    QString host;
    AlertRule rule = AlertRule::Unreachable;
    HistoryTime opened = 0;

    friend bool operator==(const AlertKey &, const AlertKey &) = default;
};

inline size_t qHash(const AlertKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.host, static_cast<int>(key.rule), key.opened);
}

struct Acknowledgement {
    QString by;
    HistoryTime at = 0;
    QString note;

    friend bool operator==(const Acknowledgement &, const Acknowledgement &) = default;
};

// An alert as the shared database tells it: open from a problem until the next recovery
// (or closing) of its radio and rule. A second problem in between, from a collector that
// took the radio over, continues the same alert.
struct SharedAlert {
    AlertKey key;
    QString recorder;         // who recorded its latest problem
    bool byCollector = true;  // a collector, not a desktop
    QString value;            // the latest problem's reading
    std::optional<HistoryTime> ended;
    bool recovered = false;   // ended by a recovery, not closed (radio removed, rule off)
    QString endText;          // the recovery's reading, or why it closed
    std::optional<Acknowledgement> acknowledgement;

    bool open() const { return !ended; }
    friend bool operator==(const SharedAlert &, const SharedAlert &) = default;
};

// What changed in the shared alerts since the last update.
struct SharedAlertsUpdate {
    std::vector<SharedAlert> changed;
    std::vector<AlertKey> removed; // a late event showed the alert to be part of another
    bool initial = false;          // the first read after attaching: old news, no notices
};

// Which collector covers which radio: the hosts whose collector changed, with the new
// one; an empty name when none covers the radio any more.
using CollectorCoverage = QHash<QString, QString>;

// A collector sharing the database, as its heartbeats show it.
struct CollectorSummary {
    QString name;
    QDateTime lastHeartbeat; // UTC; invalid when it never beat
    bool live = false;
    bool operator==(const CollectorSummary &) const = default;
};
using CollectorSummaries = QList<CollectorSummary>;

// Registers these for queued signals. Safe to call often.
void registerSharedAlertTypes();

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::AlertKey)
Q_DECLARE_METATYPE(VelkorGUI::SharedAlertsUpdate)
Q_DECLARE_METATYPE(VelkorGUI::CollectorSummaries)
