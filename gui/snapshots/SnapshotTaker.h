#pragma once

#include "SettingsSnapshot.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <map>

class QTimer;

namespace VelkorGUI {

class Service;

// Takes snapshots from fresh reads: asks each radio for its MCS, power and frequency through
// the service, as a job reads back, and builds a snapshot once every answer is in (or the
// wait is over: what did not answer is marked so). GUI thread only.
class SnapshotTaker : public QObject {
    Q_OBJECT

public:
    explicit SnapshotTaker(Service *service, QObject *parent = nullptr);

    // How long a round waits for answers at most (default 12 s).
    void setTimeout(int milliseconds) { timeoutMs = milliseconds; }

    using Done = std::function<void(const std::vector<SettingsSnapshot> &snapshots)>;
    // The round's number; `done` hears the snapshots in the order of `hosts`. Unknown hosts are left out.
    quint64 take(const QStringList &hosts, SnapshotCause cause, const QString &causeText, Done done = {});
    // Whether a round still waits for this answer: its failure is the snapshot's to tell.
    bool awaits(const QString &host, RequestType type) const;

signals:
    void taken(quint64 round, const std::vector<VelkorGUI::SettingsSnapshot> &snapshots);

private:
    struct Round {
        std::vector<SettingsSnapshot> snapshots;
        QHash<QString, int> index;
        int awaited = 0; // reads not yet answered
        bool asking = true; // reads are still being sent: answers given at once must not end the round
        QHash<QString, QList<RequestType>> open;
        Done done;
        QTimer *timer = nullptr;
    };

    void onUpdate(const QString &host, RequestType type, const QVariantResult &update);
    void record(Round &round, SettingsSnapshot &snapshot, RequestType type, const QVariantResult &update);
    void ask(quint64 id, const QString &host, RequestType type);
    void finishIfDone(quint64 id);
    void expire(quint64 id);

    Service *service;
    int timeoutMs = 12000;
    quint64 nextRound = 1;
    std::map<quint64, Round> rounds;
    // Whether the service answered while it was being asked.
    QString probedHost;
    RequestType probedType = RequestType::MCS_GET;
    std::optional<QVariantResult> probeAnswer;
};

} // namespace VelkorGUI
