#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <chrono>

namespace VelkorGUI {

class SettingsFile;

enum class AlertRule : int {
    WeakSignal = 0,  // the weakest station's SNR below a threshold
    Unreachable = 1, // the radio does not answer
    FewStations = 2, // fewer associated stations than a minimum
};

inline constexpr std::array<AlertRule, 3> kAllAlertRules{AlertRule::WeakSignal, AlertRule::Unreachable,
                                                         AlertRule::FewStations};

// "weak signal", "unreachable", "few stations": for log lines, toasts and the list.
QString alertRuleName(AlertRule rule);

struct AlertRules {
    // A weak link counts as recovered only this far above the threshold, so a link
    // hovering around it does not open and close an alert every cycle.
    static constexpr int kSnrHysteresisDb = 3;

    bool weakSignalEnabled = true;
    int weakSignalBelowDb = 10;
    std::chrono::seconds weakSignalFor{std::chrono::minutes(5)};

    bool unreachableEnabled = true;
    std::chrono::seconds unreachableFor{std::chrono::minutes(2)};

    bool fewStationsEnabled = true;
    int stationsAtLeast = 1; // 1: an alert when no station is left
    std::chrono::seconds fewStationsFor{std::chrono::minutes(5)};

    bool enabled(AlertRule rule) const;
    std::chrono::seconds duration(AlertRule rule) const;

    friend bool operator==(const AlertRules &, const AlertRules &) = default;
};

// The group "Alerts" of the settings file. Absent or unreadable keys take the
// defaults above, so a file written before alerts existed loads unchanged.
AlertRules loadAlertRules(const SettingsFile &file);
void saveAlertRules(SettingsFile &file, const AlertRules &rules);

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::AlertRules)
