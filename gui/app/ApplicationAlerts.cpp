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

#include <QHBoxLayout>
#include <QStackedWidget>

namespace VelkorGUI {

namespace {

constexpr int kAlertsView = 2;
constexpr int kRadiosView = 0;

} // namespace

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
    alertsPanel->setRadioNames([this](const QString &host) { return alerts->radioName(host); });
    alertsLayout->addWidget(alertsPanel);
    viewStack->insertWidget(kAlertsView, alertsPage);

    connect(alerts->evaluator(), &AlertEvaluator::changed, alertsPanel, &AlertsPanel::apply);
    connect(alerts->evaluator(), &AlertEvaluator::openCountChanged, navColumn,
            [this](int count) { navColumn->setBadge(kAlertsView, count); });
    connect(alerts->digest(), &AlertDigest::ready, this, &Application::showAlertMessage);
    connect(alertsPanel, &AlertsPanel::openRadioRequested, this, &Application::openAlertedRadio);
}

void Application::showAlertMessage(const QString &message, bool problems)
{
    showToast(message, problems ? ToastType::Warning : ToastType::Success);
    if (!isActiveWindow())
        desktopNotifier->notify(QStringLiteral("Quillmast alerts"), message, problems);
}

void Application::openAlertedRadio(const QString &host)
{
    if (!service->radioManager()->getRadioInfo(host))
        return;
    navColumn->setActiveIndex(kRadiosView);
    switchView(kRadiosView);
    library->deviceSelected(host);
}

} // namespace VelkorGUI
