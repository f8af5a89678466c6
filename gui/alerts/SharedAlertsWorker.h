#pragma once

#include "AlertLedger.h"
#include "SharedAlert.h"

#include <PostgresTarget.h>

#include <QObject>

#include <memory>
#include <optional>

class QTimer;

namespace VelkorGUI {

class PostgresHistoryStore;

struct SharedAlertsOptions {
    int pollMs = 3000;
    // A radio counts as covered by the collector of its newest sample this recent: two of
    // the desktop's refresh intervals.
    int coverageSeconds = 30;
    // Ended alerts are kept this long.
    qint64 historySeconds = 24 * 3600;
};

// The reading side of SharedAlerts, on its thread: owns the connection, polls the store,
// folds what it finds and hands on only what changed. Everything it sends is a plain value.
class SharedAlertsWorker : public QObject {
    Q_OBJECT

public:
    SharedAlertsWorker(PostgresTarget target, QString recorder, SharedAlertsOptions options);
    ~SharedAlertsWorker() override;

public slots:
    void start();
    void poll();
    void acknowledge(const VelkorGUI::AlertKey &key, const QString &by, const QString &note);

signals:
    void alertsChanged(const VelkorGUI::SharedAlertsUpdate &update);
    void coverageChanged(const VelkorGUI::CollectorCoverage &changed);
    void collectorsChanged(const VelkorGUI::CollectorSummaries &collectors);
    void acknowledged(const VelkorGUI::AlertKey &key, const QString &error);
    void reachabilityChanged(const QString &error);

private:
    bool ensureStore();
    void report(const QString &error);
    void readCoverage(HistoryTime now);
    void readCollectors();

    PostgresTarget target;
    QString recorder;
    SharedAlertsOptions options;
    std::unique_ptr<PostgresHistoryStore> store;
    AlertLedger ledger;
    std::optional<qint64> cursor;
    CollectorCoverage coverage;
    std::optional<CollectorSummaries> collectors;
    QTimer *timer = nullptr;
    std::optional<QString> reported;
};

} // namespace VelkorGUI
