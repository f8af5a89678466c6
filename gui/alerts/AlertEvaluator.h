#pragma once

#include "AlertRules.h"

#include <RadioTypes.h>

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <array>
#include <functional>
#include <optional>

namespace VelkorGUI {

enum class AlertChangeKind {
    Problem,  // the condition held for the rule's duration
    Recovery, // the condition was clear for the same duration
    Closed,   // no longer watched (radio removed or passive, rule switched off) while open
};

struct AlertChange {
    QString host;
    AlertRule rule = AlertRule::Unreachable;
    AlertChangeKind kind = AlertChangeKind::Problem;
    QString value;   // the last reading, as shown ("7 dB", "0 stations", the error text)
    QDateTime since; // when the condition was first seen
    QDateTime at;    // when the state changed
    QString reason;  // why a Closed change closed it
};

// Watches every radio for the alert rules, from the backend's per-radio updates:
// each update costs the radio's own entry, never a pass over the fleet. Per radio and
// rule: OK -> PROBLEM once the condition has held for the rule's duration, PROBLEM ->
// RECOVERY once it has been clear as long. GUI thread only.
class AlertEvaluator : public QObject {
    Q_OBJECT

public:
    // Wall time: only what is shown (when a condition was first seen, when an alert changed).
    using Clock = std::function<QDateTime()>;
    // Milliseconds from a fixed start that never steps: how long a condition has lasted.
    using ElapsedClock = std::function<qint64()>;

    explicit AlertEvaluator(const AlertRules &rules, Clock clock = {}, QObject *parent = nullptr);

    // A wall clock that is set back or ahead changes no duration; tests step both clocks.
    void setElapsedClock(ElapsedClock clock);

    const AlertRules &rules() const { return current; }
    // Rules switched off close their open alerts and forget what was pending.
    void setRules(const AlertRules &rules);

    int openCount() const { return open; }
    bool isOpen(const QString &host, AlertRule rule) const;

    // Readings; each applies the rules at the clock's time.
    void observeWeakestSnr(const QString &host, int snrDb);
    void observeReachable(const QString &host, bool reachable, const QString &detail = {});
    void observeStations(const QString &host, int count);
    // Closes the radio's open alerts and forgets it.
    void forget(const QString &host, const QString &reason);

public slots:
    // Service::radioInfoUpdated: connection outcomes, station lists, a radio made passive.
    void onRadioInfoUpdated(const QString &host, VelkorGUI::RequestType type,
                            const VelkorGUI::QVariantResult &update);
    void onRadioRemoved(const QString &host, const VelkorGUI::VoidResult &result);

signals:
    void changed(const VelkorGUI::AlertChange &change);
    void openCountChanged(int count);

private:
    enum class Reading { Bad, Between, Good };
    struct Track {
        bool open = false;
        // Monotonic milliseconds when the condition (or its absence) was first seen.
        std::optional<qint64> badSince;
        std::optional<qint64> goodSince;
        QDateTime badSinceShown; // wall time of badSince, for the alert's "since"
        QDateTime openedSince;
    };
    using RadioTracks = std::array<Track, kAllAlertRules.size()>;

    void evaluate(const QString &host, AlertRule rule, Reading reading, const QString &value);
    void report(AlertChange change);
    static bool idle(const RadioTracks &tracks);

    AlertRules current;
    Clock clock;
    ElapsedClock elapsed;
    // Only radios with an open or pending alert have an entry.
    QHash<QString, RadioTracks> radios;
    int open = 0;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::AlertChange)
