#pragma once

#include "AlertBoard.h"
#include "AlertDigest.h"
#include "AlertEvaluator.h"
#include "AlertRules.h"

#include <QObject>

#include <memory>

namespace VelkorGUI {

class Service;
class SettingsFile;

// The alerts of one window: the rules (kept in the settings file beside the radios),
// their evaluation over the service's updates, the board that merges them with a shared
// database's, and the gathered messages that become toasts and desktop notifications.
// GUI thread only.
class Alerts : public QObject {
    Q_OBJECT

public:
    explicit Alerts(Service *service, AlertEvaluator::Clock clock = {}, QObject *parent = nullptr);
    ~Alerts() override;

    AlertEvaluator *evaluator() const { return rulesEvaluator; }
    AlertDigest *digest() const { return messages; }
    // What the alerts page shows and which changes become messages.
    AlertBoard *board() const { return shown; }
    const AlertRules &rules() const { return rulesEvaluator->rules(); }
    // Applies and stores the rules.
    void setRules(const AlertRules &rules);
    // The radio's name with its host, or the host alone.
    QString radioName(const QString &host) const;

private:
    Service *service;
    std::shared_ptr<SettingsFile> file;
    AlertEvaluator *rulesEvaluator;
    AlertDigest *messages;
    AlertBoard *shown;
};

} // namespace VelkorGUI
