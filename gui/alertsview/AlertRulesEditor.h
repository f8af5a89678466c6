#pragma once

#include "AlertRules.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

namespace VelkorGUI {

// The alert rules on the settings page: each rule with its switch, threshold and
// duration in minutes. Every edit is announced at once.
class AlertRulesEditor : public QWidget {
    Q_OBJECT

public:
    explicit AlertRulesEditor(const AlertRules &rules, QWidget *parent = nullptr);

    AlertRules rules() const;
    QCheckBox *ruleSwitch(AlertRule rule) const;
    QSpinBox *thresholdBox() const { return weakBelow; }
    QSpinBox *stationsBox() const { return stationsAtLeast; }
    QSpinBox *minutesBox(AlertRule rule) const;

signals:
    void rulesChanged(const VelkorGUI::AlertRules &rules);

private:
    AlertRules shown;
    QCheckBox *weakOn;
    QSpinBox *weakBelow;
    QSpinBox *weakMinutes;
    QCheckBox *unreachableOn;
    QSpinBox *unreachableMinutes;
    QCheckBox *stationsOn;
    QSpinBox *stationsAtLeast;
    QSpinBox *stationsMinutes;
};

} // namespace VelkorGUI
