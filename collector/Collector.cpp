#include "Collector.h"

#include "WebhookSender.h"

#include <AlertHistory.h>
#include <Alerts.h>
#include <History.h>
#include <HistoryRecorder.h>
#include <LogCategories.h>
#include <PostgresHistoryStore.h>
#include <Save.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QElapsedTimer>
#include <QTimer>

namespace VelkorGUI {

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
    recorder->watch(radios);
    // As the desktop's library does: every answered connection check reads the radio again.
    connect(radios, &Service::radioInfoUpdated, this,
            [this](const QString &host, RequestType type, const QVariantResult &update) {
                if (type == RequestType::CONNECTION && update &&
                    updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                    radios->refreshAllRadioInfo(host, false);
            });
    connect(alerts->evaluator(), &AlertEvaluator::changed, recorder,
            [this](const AlertChange &change) { recorder->recordEvent(alertHistoryEvent(change)); });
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
    const QList<RadioInfo *> library = radios->radioSave()->loadRadios();
    int active = 0;
    for (RadioInfo *radio : library) {
        if (radio->passwordLocked()) {
            qCWarning(lcMgr).noquote() << "Radio" << radio->host
                                       << "left out: its password is encrypted for a desktop's keyring, which this "
                                          "collector cannot open; store a clear password for it in the collector's "
                                          "library";
            delete radio;
            continue;
        }
        ++loaded;
        active += radio->state == DeviceState::ACTIVE ? 1 : 0;
        pending.push_back(radio);
    }
    addPending();
    qCInfo(lcMgr).noquote() << "Collector" << options.id << "watching" << active << "ACTIVE radio(s) of" << loaded
                            << "every" << options.intervalSeconds << "s, history in" << options.database.display();
    radios->setAutoRefreshInterval(options.intervalSeconds * 1000);
    radios->startAutoRefresh();
}

void Collector::addPending()
{
    // Every ACTIVE radio starts a thread and a log-in when it is added: a slice per
    // event-loop turn, as the desktop does, so the answers of the first keep flowing.
    constexpr int kSlice = 32;
    for (int i = 0; i < kSlice && !pending.empty(); ++i) {
        // The manager owns it from here.
        radios->addRadio(pending.front());
        pending.pop_front();
    }
    if (!pending.empty())
        QTimer::singleShot(0, this, &Collector::addPending);
}

void Collector::stop()
{
    qDeleteAll(pending);
    pending.clear();
    QElapsedTimer took;
    took.start();
    radios->stopAutoRefresh();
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
