#pragma once

#include "CollectorOptions.h"

#include <HistoryWriter.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <RadioTypes.h>

#include <chrono>
#include <deque>

#include <memory>

class QThread;
class QTimer;

namespace VelkorGUI {

class Alerts;
class FleetShares;
class Heartbeat;
class History;
class HistoryRecorder;
class Service;
class WebhookSender;

// The desktop's engine without a window: one session per radio of the library, the same
// automatic refresh, the link history recorded and the alert rules applied by the same
// code, the history written to the embedded file or the shared database, and alert
// transitions sent to a webhook. GUI (main) thread only.
//
// On a shared PostgreSQL history several collectors share the library out: each keeps a
// heartbeat there and polls only its share of the radios (FleetShares), taking over the
// share of one that stops beating, and polling nothing while its own heartbeat is stale.
class Collector : public QObject {
    Q_OBJECT

public:
    // The store the options name, recorded under the collector's id.
    static HistoryStoreFactory storeFactory(const CollectorOptions &options);

    // `settingsFileName` is the library's private copy, relative to the configuration folder.
    Collector(const CollectorOptions &options, const QString &settingsFileName, QObject *parent = nullptr);
    ~Collector() override;

    // Loads the radios (leaving out those it cannot log in to) and starts the refresh.
    void start();
    // Writes what is gathered, ends the radio sessions (bounded) and hands the buffered
    // history one more attempt; then emits stopped.
    void stop();

    Service *service() const { return radios; }
    History *history() const { return historyStore; }
    int radioCount() const { return loaded; }

    // How often the heartbeat is written and the live collectors read.
    static std::chrono::milliseconds heartbeatPeriod();

signals:
    void stopped();

private:
    void addPending();
    void refreshCycle();
    void startHeartbeat();
    void onBeaten(qint64 sentAtMs, qint64 writtenAtMs, const QStringList &live);
    void onBeatFailed(const QString &error);
    // Stands down when the heartbeat is too old for the others to count this collector live.
    void checkHeartbeat();
    void standDown(const QString &reason);
    void applyShares(const QStringList &dropped, const QStringList &taken);
    void scheduleHandover();
    // Ends the radio's session here, keeping what was learnt of it for a later return.
    void release(const QString &host, const QString &reason);

    CollectorOptions options;
    // The library's radios this collector may poll, as last known, by host.
    QHash<QString, RadioInfo> library;
    QStringList hosts;           // in library order
    std::deque<QString> pending; // to hand to the service
    QTimer *refreshTimer = nullptr;
    // Shared PostgreSQL history only.
    std::unique_ptr<FleetShares> shares;
    QThread *heartbeatThread = nullptr;
    Heartbeat *heartbeat = nullptr; // lives on heartbeatThread
    QTimer *heartbeatCheck = nullptr;
    QTimer *handoverTimer = nullptr;
    QStringList live;
    qint64 lastBeatSentMs = -1;
    qint64 staleAfterMs = 0;
    bool stale = false;
    bool databaseLost = false;
    Service *radios = nullptr;
    Alerts *alerts = nullptr;
    History *historyStore = nullptr;
    HistoryRecorder *recorder = nullptr;
    WebhookSender *webhook = nullptr;
    int loaded = 0;
};

} // namespace VelkorGUI
