// The link history of the main window: recorded from the service's updates, with the
// alerts' problem periods, and shown in the single-device column; kept on this computer
// or, with a shared database set, read from and written to the database collectors fill.
#include "Application.h"

#include "LastHourFill.h"
#include "SharedDatabaseCard.h"

#include <AlertHistory.h>
#include <Alerts.h>
#include <DesktopSharedStore.h>
#include <FleetPanel.h>
#include <History.h>
#include <HistoryLog.h>
#include <HistoryPanel.h>
#include <HistoryRecorder.h>
#include <PostgresTarget.h>
#include <Save.h>
#include <Service.h>
#include <SingleConfig.h>

#include "UserPrompts.h"

namespace VelkorGUI {

namespace {

constexpr qint64 kLastHourSeconds = 3600;
const QString kNotSet = QStringLiteral("Not set: the link history stays on this computer.");

struct StoreChoice {
    HistoryStoreFactory factory;
    QString state; // what the card says until the store answers
    bool shared = false;
    std::optional<PostgresTarget> target; // set when shared
};

StoreChoice storeFor(const QString &url)
{
    if (url.isEmpty())
        return {History::sqliteAt(History::defaultPath()), kNotSet, false, std::nullopt};
    const auto parsed = parseHistoryDatabase(url);
    if (!parsed || parsed->kind != HistoryDatabase::Kind::Postgres) {
        // A settings file edited by hand: the history stays here rather than nowhere.
        const QString why = parsed ? QStringLiteral("not a postgresql:// address") : parsed.error();
        qCWarning(lcHistory).noquote() << "Shared database not used:" << why;
        return {History::sqliteAt(History::defaultPath()),
                QStringLiteral("Not used (%1): the link history is kept on this computer.").arg(why), false,
                std::nullopt};
    }
    return {DesktopSharedStore::factory(parsed->postgres, DesktopSharedStore::recorderName()),
            QStringLiteral("Connecting to %1…").arg(parsed->postgres.display()), true, parsed->postgres};
}

} // namespace

void Application::buildHistory()
{
    const QString stored = service->radioSave()->sharedDatabase();
    StoreChoice choice = storeFor(stored);
    sharedDatabaseUrl = choice.shared ? stored : QString();
    history = new History(std::move(choice.factory), {}, this);
    historyRecorder = new HistoryRecorder(history, this);
    historyRecorder->watch(service);
    connect(alerts->evaluator(), &AlertEvaluator::changed, historyRecorder,
            [this](const AlertChange &change) { historyRecorder->recordEvent(alertHistoryEvent(change)); });

    sharedDatabaseCard->setSharedDatabase(stored);
    showSharedDatabaseState(choice.state);
    attachSharedAlerts(choice.target);
    connect(sharedDatabaseCard, &SharedDatabaseCard::sharedDatabaseChanged, this, &Application::useSharedDatabase);

    // The history's answers arrive queued from its thread; all of this runs on the GUI thread.
    lastHourFill = new LastHourFill(fleetPanel->model(), this);
    connect(history, &History::started, this, [this](const QString &error) {
        if (sharedDatabaseUrl.isEmpty() || !error.isEmpty())
            return;
        showSharedDatabaseState(QStringLiteral("In use, as %1; radios a collector covers are left to it.")
                                    .arg(DesktopSharedStore::recorderName()));
        // What the collectors saw of the last hour, before this window did.
        lastHourRequest = history->requestRecentSnr(history->now() - kLastHourSeconds);
    });
    connect(history, &History::recentSnrRead, this,
            [this](quint64 request, const SnrTrails &trails, const QString &error) {
                if (request != lastHourRequest || !error.isEmpty())
                    return;
                lastHourFill->apply(trails);
            });
    // Said once per outage: the writer's buffer keeps what is recorded meanwhile.
    connect(history, &History::bufferingStarted, this, [this](const QString &error) {
        if (sharedDatabaseUrl.isEmpty())
            return;
        qCWarning(lcHistory).noquote() << "Shared database not answering:" << error;
        showSharedDatabaseState(QStringLiteral("Not answering: the link history waits on this computer and is "
                                               "written when the database is back."));
        showToast(tr("The shared database does not answer. The link history waits on this computer and is written "
                     "when it is back."),
                  ToastType::Warning);
    });
    connect(history, &History::bufferDrained, this, [this](qint64 written, qint64 dropped) {
        if (sharedDatabaseUrl.isEmpty())
            return;
        showToast(dropped > 0 ? tr("The shared database answers again: %1 samples written, %2 lost while it was away.")
                                    .arg(written)
                                    .arg(dropped)
                              : tr("The shared database answers again: %1 samples written.").arg(written),
                  dropped > 0 ? ToastType::Warning : ToastType::Success);
    });
}

void Application::useSharedDatabase(const QString &url)
{
    service->radioSave()->saveSharedDatabase(url);
    StoreChoice choice = storeFor(url);
    sharedDatabaseUrl = choice.shared ? url : QString();
    showSharedDatabaseState(choice.state);
    qCInfo(lcHistory).noquote() << "Link history now" << (choice.shared ? "shared" : "on this computer");
    history->setStore(std::move(choice.factory));
    attachSharedAlerts(choice.target);
}

void Application::showSharedDatabaseState(const QString &state)
{
    sharedDatabaseCard->setStatus(state);
}

void Application::addHistoryPanel(SingleConfig *column)
{
    column->setHistoryPanel(new HistoryPanel(history, column->host(), [this] { return prompts.get(); }));
}

} // namespace VelkorGUI
