/*
 * Wires one window's alerts together: rules loaded from the settings file that sits beside the
 * radio save feed an evaluator, which the service's radio updates and removals drive. The
 * evaluator's changes go to the board, and the board's notices become digest messages, with radios
 * named through radioName.
 */
#include "Alerts.h"

#include <Manager.h>
#include <Save.h>
#include <Service.h>
#include <SettingsFile.h>

namespace VelkorGUI {

Alerts::Alerts(Service *service, AlertEvaluator::Clock clock, QObject *parent)
    : QObject(parent), service(service), file(SettingsFile::open(service->radioSave()->filePath()))
{
    rulesEvaluator = new AlertEvaluator(loadAlertRules(*file), std::move(clock), this);
    messages = new AlertDigest(this);
    messages->setRadioNames([this](const QString &host) { return radioName(host); });
    connect(service, &Service::radioInfoUpdated, rulesEvaluator, &AlertEvaluator::onRadioInfoUpdated);
    connect(service, &Service::radioRemoved, rulesEvaluator, &AlertEvaluator::onRadioRemoved);
    shown = new AlertBoard(this);
    connect(rulesEvaluator, &AlertEvaluator::changed, shown, &AlertBoard::applyOwn);
    connect(shown, &AlertBoard::notice, messages, &AlertDigest::add);
}

Alerts::~Alerts() = default;

void Alerts::setRules(const AlertRules &rules)
{
    // The evaluator takes the new rules before they are written, so evaluation follows them even
    // when saving does not.
    rulesEvaluator->setRules(rules);
    saveAlertRules(*file, rules);
}

QString Alerts::radioName(const QString &host) const
{
    const RadioInfoResult radio = service->radioManager()->getRadioInfo(host);
    if (radio && (*radio)->name && !(*radio)->name->isEmpty())
        return QStringLiteral("%1 (%2)").arg(*(*radio)->name, host);
    return host;
}

} // namespace VelkorGUI
