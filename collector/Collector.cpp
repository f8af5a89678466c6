#include "Collector.h"

#include "FleetShares.h"
#include "Heartbeat.h"
#include "WebhookSender.h"

#include <AlertHistory.h>
#include <Alerts.h>
#include <History.h>
#include <HistoryRecorder.h>
#include <LogCategories.h>
#include <Manager.h>
#include <PostgresHistoryStore.h>
#include <Save.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace VelkorGUI {

namespace {

// Heartbeats per threshold: a collector is counted dead after missing about this many.
constexpr int kBeatsPerThreshold = 6;

} // namespace

std::chrono::milliseconds Collector::heartbeatPeriod()
{
    return std::max(std::chrono::milliseconds(100), PostgresHistoryStore::liveThreshold() / kBeatsPerThreshold);
}

HistoryStoreFactory Collector::storeFactory(const CollectorOptions &options)
{
    if (options.database.kind == HistoryDatabase::Kind::Sqlite)
        return History::sqliteAt(options.database.sqlitePath);
    return [target = options.database.postgres,
            id = options.id]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
        auto store = PostgresHistoryStore::open(target, id, PostgresHistoryStore::Role::Collector);
        if (!store)
            return std::unexpected(store.error());
        return std::unique_ptr<HistoryStore>(std::move(*store));
    };
}

Collector::Collector(const CollectorOptions &options, const QString &settingsFileName, QObject *parent)
    : QObject(parent), options(options)
{
    radios = new Service(this, settingsFileName);
    alerts = new Alerts(radios, {}, this);
    historyStore = new History(storeFactory(options), {}, this);
    recorder = new HistoryRecorder(historyStore, this);
    // Not HistoryRecorder::watch: a radio leaves this collector when another one takes it
    // over, and its history stays; the collector never removes a radio from the library.
    connect(radios, &Service::radioInfoUpdated, recorder, &HistoryRecorder::onRadioInfoUpdated);
    // As the desktop's library does: every answered connection check reads the radio again.
    connect(radios, &Service::radioInfoUpdated, this,
            [this](const QString &host, RequestType type, const QVariantResult &update) {
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    radios->refreshAllRadioInfo(host, false);
            });
    connect(alerts->evaluator(), &AlertEvaluator::changed, recorder,
            [this](const AlertChange &change) { recorder->recordEvent(alertHistoryEvent(change)); });
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &Collector::refreshCycle);
    if (!options.webhook.isEmpty()) {
        webhook = new WebhookSender(options.webhook, options.id, this);
        connect(alerts->evaluator(), &AlertEvaluator::changed, webhook,
                [this](const AlertChange &change) { webhook->send(change, alerts->radioName(change.host)); });
    }
}

Collector::~Collector()
{
    // The recorder hands its last samples to the history, so they go first.
    if (radios)
        stop();
}

void Collector::start()
{
    const QList<RadioInfo *> saved = radios->radioSave()->loadRadios();
    int active = 0;
    for (RadioInfo *radio : saved) {
        std::unique_ptr<RadioInfo> owned(radio);
        if (radio->passwordLocked()) {
            qCWarning(lcMgr).noquote() << "Radio" << radio->host
                                       << "left out: its password is encrypted for a desktop's keyring, which this "
                                          "collector cannot open; store a clear password for it in the collector's "
                                          "library";
            continue;
        }
        if (library.contains(radio->host))
            continue;
        ++loaded;
        active += radio->state == DeviceState::ACTIVE ? 1 : 0;
        hosts << radio->host;
        library.insert(radio->host, *radio);
    }
    qCInfo(lcMgr).noquote() << "Collector" << options.id << "watching" << active << "ACTIVE radio(s) of" << loaded
                            << "every" << options.intervalSeconds << "s, history in" << options.database.display();
    if (options.database.kind == HistoryDatabase::Kind::Postgres) {
        startHeartbeat();
    } else {
        // The embedded history is this computer's alone: every radio is polled here.
        pending.assign(hosts.cbegin(), hosts.cend());
        addPending();
    }
    refreshTimer->start(options.intervalSeconds * 1000);
}

void Collector::addPending()
{
    // Every ACTIVE radio starts a thread and a log-in when it is added: a slice per
    // event-loop turn, as the desktop does, so the answers of the first keep flowing.
    constexpr int kSlice = 32;
    for (int i = 0; i < kSlice && !pending.empty(); ++i) {
        const QString host = pending.front();
        pending.pop_front();
        if ((shares && !shares->polled().contains(host)) || radios->radioManager()->getRadioInfo(host))
            continue;
        // The manager owns it from here.
        radios->addRadio(new RadioInfo(library.value(host)));
    }
    if (!pending.empty())
        QTimer::singleShot(0, this, &Collector::addPending);
}

void Collector::refreshCycle()
{
    if (shares) {
        checkHeartbeat();
        if (stale)
            return;
    }
    radios->refreshActiveRadios();
}

void Collector::startHeartbeat()
{
    const auto threshold = PostgresHistoryStore::liveThreshold();
    const auto period = heartbeatPeriod();
    // The others count this collector dead once its heartbeat is older than the threshold,
    // and notice within one period: it stops before that, a period early for the check's own delay.
    staleAfterMs = (threshold - 2 * period).count();
    // A collector that lets go of a radio does so at its next round, within a period.
    shares = std::make_unique<FleetShares>(options.id, hosts, (period + period / 2).count());
    qCInfo(lcMgr).noquote() << "Sharing the radios with the other collectors on this database: a heartbeat every"
                            << period.count() << "ms, live while younger than" << threshold.count() << "ms";

    heartbeatCheck = new QTimer(this);
    heartbeatCheck->setInterval(period);
    connect(heartbeatCheck, &QTimer::timeout, this, &Collector::checkHeartbeat);
    heartbeatCheck->start();
    handoverTimer = new QTimer(this);
    handoverTimer->setSingleShot(true);
    connect(handoverTimer, &QTimer::timeout, this, [this] {
        const FleetShares::Change change = shares->update(live, Heartbeat::monotonicMs());
        applyShares(change.drop, change.take);
    });

    heartbeatThread = new QThread(this);
    heartbeatThread->setObjectName(QStringLiteral("heartbeat"));
    heartbeat = new Heartbeat(options.database.postgres, options.id, period, threshold);
    heartbeat->moveToThread(heartbeatThread);
    connect(heartbeatThread, &QThread::finished, heartbeat, &QObject::deleteLater);
    // Queued: the heartbeat thread writes and reads; its results are handled here on the GUI thread.
    connect(heartbeatThread, &QThread::started, heartbeat, &Heartbeat::start);
    connect(heartbeat, &Heartbeat::beaten, this, &Collector::onBeaten, Qt::QueuedConnection);
    connect(heartbeat, &Heartbeat::failed, this, &Collector::onBeatFailed, Qt::QueuedConnection);
    heartbeatThread->start();
}

void Collector::onBeaten(qint64 sentAtMs, qint64 writtenAtMs, const QStringList &liveNow)
{
    // Rounds this far apart mean this collector was paused, and one this slow that the
    // database kept it waiting: either way the others have counted it out and taken its
    // radios meanwhile, so it starts over as if new, from a round that is current.
    const qint64 apart = lastBeatSentMs >= 0 ? sentAtMs - lastBeatSentMs : 0;
    const qint64 took = writtenAtMs - sentAtMs;
    if ((apart > staleAfterMs || took > staleAfterMs) && !shares->alone())
        standDown(QStringLiteral("its heartbeat is %1 s old").arg(std::max(apart, took) / 1000.0, 0, 'f', 1));
    if (took > staleAfterMs && stale)
        return;
    lastBeatSentMs = sentAtMs;
    if (std::exchange(databaseLost, false))
        qCInfo(lcMgr) << "Heartbeat written again";
    if (std::exchange(stale, false))
        qCInfo(lcMgr) << "Heartbeat current again: taking this collector's share back";
    live = liveNow;
    const FleetShares::Change change = shares->update(live, Heartbeat::monotonicMs());
    applyShares(change.drop, change.take);
}

void Collector::onBeatFailed(const QString &error)
{
    if (!std::exchange(databaseLost, true))
        qCWarning(lcMgr).noquote() << "Cannot write the heartbeat:" << error;
    checkHeartbeat();
}

void Collector::checkHeartbeat()
{
    if (stale || lastBeatSentMs < 0)
        return;
    const qint64 age = Heartbeat::monotonicMs() - lastBeatSentMs;
    if (age <= staleAfterMs)
        return;
    // With no other collector to take over, stopping would only leave a hole in the history.
    if (shares->alone())
        return;
    standDown(QStringLiteral("its heartbeat is %1 s old").arg(age / 1000.0, 0, 'f', 1));
}

void Collector::standDown(const QString &reason)
{
    if (std::exchange(stale, true))
        return;
    handoverTimer->stop();
    const QStringList dropped = shares->standDown();
    qCWarning(lcMgr).noquote() << "Polling stopped:" << reason << "- the other collectors count this one out; "
                               << dropped.size() << "radio(s) let go until its heartbeat is current again";
    for (const QString &host : dropped)
        release(host, QStringLiteral("this collector's heartbeat went stale"));
}

void Collector::applyShares(const QStringList &dropped, const QStringList &taken)
{
    for (const QString &host : dropped)
        release(host, QStringLiteral("now polled by another collector"));
    if (!taken.isEmpty()) {
        const bool idle = pending.empty();
        pending.insert(pending.end(), taken.cbegin(), taken.cend());
        if (idle)
            addPending();
    }
    if (!dropped.isEmpty() || !taken.isEmpty())
        qCInfo(lcMgr).noquote() << QStringLiteral("Share: %1 of %2 radio(s), live collectors %3: %4 taken, %5 let go")
                                       .arg(shares->polled().size())
                                       .arg(hosts.size())
                                       .arg(live.join(QStringLiteral(", ")))
                                       .arg(taken.size())
                                       .arg(dropped.size());
    scheduleHandover();
}

void Collector::scheduleHandover()
{
    const auto due = shares->nextDue();
    if (!due) {
        handoverTimer->stop();
        return;
    }
    handoverTimer->start(static_cast<int>(std::max<qint64>(0, *due - Heartbeat::monotonicMs())));
}

void Collector::release(const QString &host, const QString &reason)
{
    const RadioInfoResult current = radios->radioManager()->getRadioInfo(host);
    if (!current)
        return;
    // Keeps what this session learnt (a pinned key, the last values) for a return.
    RadioInfo known = **current;
    known.requestsInProgress.clear();
    known.connectionStatus = Status::IN_PROGRESS;
    // Taken out of the private copy of the library below, so written there again on a return.
    known.loadedFromSettings = false;
    library.insert(host, known);
    // Its open alerts are closed here; the new owner raises them again if they still hold.
    alerts->evaluator()->forget(host, reason);
    radios->removeRadio(host);
}

void Collector::stop()
{
    pending.clear();
    QElapsedTimer took;
    took.start();
    refreshTimer->stop();
    if (heartbeatThread) {
        heartbeatCheck->stop();
        handoverTimer->stop();
        // The others take this collector's radios over at once rather than after the threshold.
        QMetaObject::invokeMethod(
            heartbeat,
            [beat = heartbeat] {
                beat->finish();
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        if (!heartbeatThread->wait(1000)) {
            // Stuck on an unreachable database: left to end with the process.
            heartbeatThread->setParent(nullptr);
            qCWarning(lcMgr) << "The heartbeat did not finish in time";
        }
        heartbeatThread = nullptr;
        heartbeat = nullptr;
    }
    // The samples of the cycle in flight go to the history's queue first.
    recorder->flush();
    delete recorder;
    recorder = nullptr;
    // Ends every radio session: aborts the calls in flight and waits for the threads.
    delete alerts;
    alerts = nullptr;
    delete radios;
    radios = nullptr;
    const qint64 sessionsMs = took.elapsed();
    // Writes what is queued and gives a buffer one more attempt.
    delete historyStore;
    historyStore = nullptr;
    if (webhook)
        webhook->stop();
    webhook = nullptr;
    qCInfo(lcMgr) << "Collector stopped: radio sessions ended in" << sessionsMs << "ms, all in" << took.elapsed()
                  << "ms";
    emit stopped();
}

} // namespace VelkorGUI
