#pragma once

#include "SharedAlert.h"
#include "SharedAlertsWorker.h"

#include <PostgresTarget.h>

#include <QObject>

class QThread;

namespace VelkorGUI {

// The alerts of a shared PostgreSQL database, for a window attached to it: what the
// collectors (and other desktops) recorded, the operators' acknowledgements, and which
// collector covers which radio. Polls the database every few seconds on a thread of its
// own; every call returns at once and the answers come back as signals. GUI thread only.
class SharedAlerts : public QObject {
    Q_OBJECT

public:
    SharedAlerts(const PostgresTarget &target, const QString &recorder, SharedAlertsOptions options = {},
                 QObject *parent = nullptr);
    ~SharedAlerts() override;

    const PostgresTarget &target() const { return where; }
    // Ends this at once without waiting for its thread (which ends by itself); `this` is gone after.
    void retire();
    // Stores the acknowledgement; `acknowledged` tells the outcome, and the alert comes
    // back with it through `alertsChanged`.
    void acknowledge(const AlertKey &key, const QString &by, const QString &note);

signals:
    void alertsChanged(const VelkorGUI::SharedAlertsUpdate &update);
    void coverageChanged(const VelkorGUI::CollectorCoverage &changed);
    // Every collector that recorded into the database, sent when one's state or heartbeat changes.
    void collectorsChanged(const VelkorGUI::CollectorSummaries &collectors);
    // `error` empty: stored (or another operator's acknowledgement stood already).
    void acknowledged(const VelkorGUI::AlertKey &key, const QString &error);
    // The database stopped answering (`error`), or answers again (empty).
    void reachabilityChanged(const QString &error);

    // To the worker.
    void acknowledgeRequested(const VelkorGUI::AlertKey &key, const QString &by, const QString &note);

private:
    PostgresTarget where;
    QThread *thread;
    SharedAlertsWorker *worker; // lives on `thread`
};

} // namespace VelkorGUI
