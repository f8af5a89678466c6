#include "SharedAlerts.h"

#include "AlertLog.h"

#include <PostgresHistoryStore.h>

#include <QDateTime>
#include <QThread>
#include <QTimer>

namespace VelkorGUI {

void registerSharedAlertTypes()
{
    qRegisterMetaType<AlertKey>();
    qRegisterMetaType<SharedAlertsUpdate>();
    qRegisterMetaType<CollectorCoverage>("VelkorGUI::CollectorCoverage");
    qRegisterMetaType<CollectorSummaries>();
}

SharedAlerts::SharedAlerts(const PostgresTarget &target, const QString &recorder, SharedAlertsOptions options,
                           QObject *parent)
    : QObject(parent), where(target), thread(new QThread(this))
{
    registerSharedAlertTypes();
    thread->setObjectName(QStringLiteral("shared-alerts"));
    worker = new SharedAlertsWorker(target, recorder, options);
    worker->moveToThread(thread);
    // The worker and its connection end on their own thread.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // Requests queued to the worker, which runs them on the shared-alerts thread in order.
    connect(thread, &QThread::started, worker, &SharedAlertsWorker::start);
    connect(this, &SharedAlerts::acknowledgeRequested, worker, &SharedAlertsWorker::acknowledge);
    // Answers queued back to this object, on the GUI thread.
    connect(worker, &SharedAlertsWorker::alertsChanged, this, &SharedAlerts::alertsChanged);
    connect(worker, &SharedAlertsWorker::coverageChanged, this, &SharedAlerts::coverageChanged);
    connect(worker, &SharedAlertsWorker::collectorsChanged, this, &SharedAlerts::collectorsChanged);
    connect(worker, &SharedAlertsWorker::acknowledged, this, &SharedAlerts::acknowledged);
    connect(worker, &SharedAlertsWorker::reachabilityChanged, this, &SharedAlerts::reachabilityChanged);
    thread->start(QThread::LowPriority);
}

SharedAlerts::~SharedAlerts()
{
    if (!thread)
        return;
    // Closing the window: a read in progress finishes first (the connection's timeout bounds it).
    thread->quit();
    thread->wait();
}

void SharedAlerts::retire()
{
    // Detaching while the window runs: a read in progress may be waiting on an unreachable
    // server, so the thread is left to finish on its own and removes itself afterwards
    // (its finished signal is queued to the GUI thread's event loop). Nothing it still
    // sends reaches anyone, since this object goes now.
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->quit();
    thread = nullptr;
    delete this;
}

void SharedAlerts::acknowledge(const AlertKey &key, const QString &by, const QString &note)
{
    emit acknowledgeRequested(key, by, note);
}

// ---- the worker, on the shared-alerts thread ----

SharedAlertsWorker::SharedAlertsWorker(PostgresTarget target, QString recorder, SharedAlertsOptions options)
    : target(std::move(target)), recorder(std::move(recorder)), options(options)
{
}

SharedAlertsWorker::~SharedAlertsWorker() = default;

void SharedAlertsWorker::start()
{
    timer = new QTimer(this);
    timer->setInterval(options.pollMs);
    connect(timer, &QTimer::timeout, this, &SharedAlertsWorker::poll);
    timer->start();
    poll();
}

bool SharedAlertsWorker::ensureStore()
{
    if (store)
        return true;
    auto opened = PostgresHistoryStore::open(target, recorder, PostgresHistoryStore::Role::Desktop);
    if (!opened) {
        report(opened.error());
        return false;
    }
    store = std::move(*opened);
    return true;
}

void SharedAlertsWorker::report(const QString &error)
{
    if (reported == error)
        return;
    if (error.isEmpty())
        qCInfo(lcAlerts).noquote() << "Reading the shared alerts of" << target.display();
    else
        qCWarning(lcAlerts).noquote() << "Shared alerts not read:" << error;
    reported = error;
    emit reachabilityChanged(error);
}

void SharedAlertsWorker::poll()
{
    if (!ensureStore())
        return;
    const HistoryTime now = QDateTime::currentSecsSinceEpoch();
    const auto activity = store->readAlertActivity(cursor, now - options.historySeconds);
    if (!activity) {
        report(activity.error());
        return;
    }
    report({});
    const bool initial = !cursor;
    cursor = activity->cursor;
    SharedAlertsUpdate update = ledger.apply(*activity);
    update.initial = initial;
    ledger.forgetEndedBefore(now - options.historySeconds);
    // The first answer goes out even when empty: the window then knows it has read all.
    if (initial || !update.changed.empty() || !update.removed.empty())
        emit alertsChanged(update);
    readCoverage(now);
    readCollectors();
}

void SharedAlertsWorker::readCollectors()
{
    const auto states = store->collectorStates();
    if (!states) {
        report(states.error());
        return;
    }
    CollectorSummaries found;
    found.reserve(qsizetype(states->size()));
    for (const auto &state : *states)
        found.append({state.name, state.lastHeartbeat, state.live});
    if (collectors == found)
        return;
    collectors = found;
    emit collectorsChanged(found);
}

void SharedAlertsWorker::readCoverage(HistoryTime now)
{
    const auto covered = store->radioCollectorsSince(now - options.coverageSeconds);
    if (!covered) {
        report(covered.error());
        return;
    }
    CollectorCoverage changed;
    for (auto it = covered->cbegin(); it != covered->cend(); ++it)
        if (coverage.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    for (auto it = coverage.cbegin(); it != coverage.cend(); ++it)
        if (!covered->contains(it.key()))
            changed.insert(it.key(), QString());
    coverage = *covered;
    if (!changed.isEmpty())
        emit coverageChanged(changed);
}

void SharedAlertsWorker::acknowledge(const AlertKey &key, const QString &by, const QString &note)
{
    if (!ensureStore()) {
        emit acknowledged(key, reported.value_or(QString()));
        return;
    }
    const auto stored =
        store->acknowledge(AlertAcknowledgement{key.host, alertRuleName(key.rule), key.opened, by, 0, note});
    if (!stored) {
        qCWarning(lcAlerts).noquote() << "Acknowledgement of" << key.host << alertRuleName(key.rule)
                                      << "not stored:" << stored.error();
        emit acknowledged(key, stored.error());
        return;
    }
    qCInfo(lcAlerts) << "ACKNOWLEDGED" << key.host << alertRuleName(key.rule) << "by" << stored->by;
    const SharedAlertsUpdate update = ledger.apply(AlertActivity{{}, {*stored}, 0});
    if (!update.changed.empty())
        emit alertsChanged(update);
    emit acknowledged(key, QString());
}

} // namespace VelkorGUI
