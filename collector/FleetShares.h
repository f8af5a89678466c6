#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace VelkorGUI {

// Which collector polls which radio, when several share one fleet: each radio goes to the
// live collector with the highest weight for it (rendezvous hashing of the radio's host
// over the collectors' ids). Every collector computes the same answer from the same live
// set, and a collector joining or leaving moves only the radios it takes or leaves.
//
// The plan of one collector: what it polls, and how that changes with each live set its
// heartbeat reads. A radio whose owner has gone is taken at once; one that another live
// collector still polls (because this one just joined or came back) is taken only after
// `handoverMs`, the time that one needs to notice and let go, so that no radio is polled
// twice. Pure: no clock, no I/O; times are the caller's monotonic milliseconds.
class FleetShares {
public:
    // Stable across processes, machines and versions: the collectors must agree.
    static quint64 weight(const QString &collector, const QString &host);
    // The owner of `host` among `live`; empty when none is live.
    static QString ownerOf(const QString &host, const QStringList &live);

    struct Change {
        QStringList drop; // polled here until now: end their sessions
        QStringList take; // to poll from now on: log in
    };

    FleetShares(QString self, const QStringList &hosts, qint64 handoverMs);

    // The live collectors as a heartbeat round read them (this one among them while its own
    // heartbeat is current). Also hands over the radios whose wait is over by `nowMs`.
    Change update(const QStringList &live, qint64 nowMs);
    // This collector's heartbeat went stale: it polls nothing and, when it is live again,
    // starts as if new, waiting for the others to let go of what they took meanwhile.
    QStringList standDown();

    const QSet<QString> &polled() const { return polling; }
    // When the next waiting radio is due; none when nothing waits.
    std::optional<qint64> nextDue() const;
    // Whether the last live set read held this collector alone.
    bool alone() const;

private:
    QString self;
    QStringList hosts;
    qint64 handoverMs;
    QSet<QString> polling;
    struct Wait {
        qint64 dueMs;   // when it may be taken at the latest
        QString holder; // the live collector that polled it before
    };
    QHash<QString, Wait> waiting;
    std::optional<QStringList> lastLive;
};

} // namespace VelkorGUI
