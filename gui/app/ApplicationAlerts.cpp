// Where alerts show in the main window: their page, the rules on the settings page,
// the count on the navigation column, toasts, and desktop notifications while the
// window is in the background.
#include "Application.h"

#include "NavColumn.h"

#include <AlertRulesEditor.h>
#include <Alerts.h>
#include <AlertsPanel.h>
#include <DesktopNotifier.h>
#include <Library.h>
#include <Manager.h>
#include <Service.h>
#include <SharedAlerts.h>

#include "CollectorStates.h"
#include "SharedDatabaseCard.h"

#include <DesktopSharedStore.h>
#include <QDateTime>
#include <QLabel>
#include <UserPrompts.h>

#include <FleetModel.h>
#include <FleetPanel.h>

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QSysInfo>

namespace VelkorGUI {

namespace {

constexpr int kAlertsView = 2;
constexpr int kRadiosView = 0;

} // namespace

// Builds the alerts side of the window and needs service, viewStack and navColumn to exist
// already, since it uses all three. The rules editor goes at the end of the settings layout, and
// its changes go straight to Alerts::setRules. The alerts page is inserted at kAlertsView, the
// same index that navColumn's badge uses.
void Application::buildAlerts(QBoxLayout *settingsLayout)
{
    alerts = new Alerts(service, {}, this);
    desktopNotifier = new DesktopNotifier(this);

    auto *rulesEditor = new AlertRulesEditor(alerts->rules(), settingsLayout->parentWidget());
    settingsLayout->addWidget(rulesEditor, 0, Qt::AlignTop);
    connect(rulesEditor, &AlertRulesEditor::rulesChanged, alerts, &Alerts::setRules);

    auto *alertsPage = new QWidget(viewStack);
    alertsPage->setObjectName(QStringLiteral("main-app"));
    auto *alertsLayout = new QHBoxLayout(alertsPage);
    alertsPanel = new AlertsPanel(alertsPage);
    // Names are looked up through alerts each time the panel asks, not copied once.
    alertsPanel->setRadioNames([this](const QString &host) { return alerts->radioName(host); });
    alertsLayout->addWidget(alertsPanel);
    viewStack->insertWidget(kAlertsView, alertsPage);

    // The lambda reads prompts on every use, so a replacement given to setPrompts later is the one
    // the panel gets.
    alertsPanel->setPrompts([this] { return prompts.get(); });
    alertsPanel->watch(alerts->board());
    connect(alerts->board(), &AlertBoard::openCountChanged, navColumn,
            [this](int count) { navColumn->setBadge(kAlertsView, count); });
    connect(alerts->digest(), &AlertDigest::ready, this, &Application::showAlertMessage);
    connect(alertsPanel, &AlertsPanel::openRadioRequested, this, &Application::openAlertedRadio);
    connect(alertsPanel, &AlertsPanel::acknowledgeRequested, this, &Application::acknowledgeAlert);
    connect(alerts->board(), &AlertBoard::acknowledgeFailed, this, [this](const AlertKey &key, const QString &error) {
        showToast(tr("%1 %2 not acknowledged: %3").arg(alerts->radioName(key.host), alertRuleName(key.rule), error),
                  ToastType::Error);
    });
}

void Application::attachSharedAlerts(const std::optional<PostgresTarget> &target)
{
    // This returns early only when a store is already attached to an equal target. A nullopt
    // target always goes on and detaches.
    if (sharedAlerts && target && sharedAlerts->target() == *target)
        return;
    // The board is detached and the fleet's collector data cleared before the old store is
    // retired, so neither still refers to it.
    alerts->board()->attach(nullptr);
    fleetPanel->model()->clearCollectors();
    // std::exchange empties the member before retire() is called on the old object.
    if (SharedAlerts *old = std::exchange(sharedAlerts, nullptr))
        old->retire();
    if (target) {
        // The same name as the desktop's history writes under: one desktop, one row of recorders.
        sharedAlerts = new SharedAlerts(*target, DesktopSharedStore::recorderName(), {}, this);
        alerts->board()->attach(sharedAlerts);
        // Queued from the shared-alerts thread; the fleet's rows change on this (GUI) thread.
        connect(sharedAlerts, &SharedAlerts::coverageChanged, fleetPanel->model(), &FleetModel::applyCollectors);
        connect(sharedAlerts, &SharedAlerts::reachabilityChanged, alertsPanel, &AlertsPanel::setSharedProblem);
        // Queued from the shared-alerts thread; the card's label changes on this (GUI) thread.
        connect(sharedAlerts, &SharedAlerts::collectorsChanged, this, [this](const CollectorSummaries &collectors) {
            collectorStates->setText(describeCollectors(collectors, QDateTime::currentDateTimeUtc()));
            collectorStates->show();
        });
    }
    // The label is created on the first call only and then reused; sharedDatabaseCard must exist
    // by then.
    if (!collectorStates) {
        collectorStates = new QLabel;
        collectorStates->setObjectName(QStringLiteral("collector-states"));
        collectorStates->setTextFormat(Qt::PlainText);
        collectorStates->setWordWrap(true);
        sharedDatabaseCard->addDetail(collectorStates);
    }
    // On every call, reattach included, the label stays empty and hidden until the new store's
    // first collectorsChanged shows it.
    collectorStates->clear();
    collectorStates->hide();
    // The shared marker and the fleet's collector column are on exactly when a target is given.
    alertsPanel->setShared(target.has_value());
    fleetPanel->setCollectorColumnAvailable(target.has_value());
}

void Application::acknowledgeAlert(const AlertKey &key, const QString &note)
{
    // The signed-in account answers for it.
    const QString who = signedIn.name.isEmpty() ? signedIn.email : signedIn.name;
    alerts->board()->acknowledge(key, who, note);
}

void Application::showAlertMessage(const QString &message, bool problems)
{
    // Problems give a Warning toast, anything else a Success toast.
    showToast(message, problems ? ToastType::Warning : ToastType::Success);
    // The toast is always shown, but the desktop notification only goes out while this window is
    // not the active one.
    if (!isActiveWindow())
        desktopNotifier->notify(QStringLiteral("Quillmast alerts"), message, problems);
}

void Application::openAlertedRadio(const QString &host)
{
    // A host the manager no longer knows, such as a radio removed since the alert, leaves the view
    // unchanged.
    if (!service->radioManager()->getRadioInfo(host))
        return;
    // Both the navigation highlight and the shown view move to the radios page before the library
    // selects the host.
    navColumn->setActiveIndex(kRadiosView);
    switchView(kRadiosView);
    library->deviceSelected(host);
}

} // namespace VelkorGUI
