/*
 * Reads and writes the alert rules under the "Alerts/" group of a SettingsFile, and names rules
 * and looks up their settings by enum. Loading is forgiving: a missing or unparsable value falls
 * back to the default AlertRules, and numbers are clamped to fixed ranges. Durations are stored as
 * whole seconds under "...Seconds" keys, matching what the load functions read back.
 */
#include "AlertRules.h"

#include <SettingsFile.h>

#include <algorithm>

namespace VelkorGUI {

namespace {

const QString kGroup = QStringLiteral("Alerts/");

// Durations are kept in seconds: the page offers minutes, tests need less.
constexpr qint64 kMaxDurationS = 24 * 3600;

// Only "true", "false", "1" and "0" are accepted, after trimming and ignoring case. So " True "
// reads as true, while "yes" or a missing key gives the fallback.
bool readBool(const SettingsFile &file, const char *key, bool fallback)
{
    const QVariant value = file.value(kGroup + QLatin1String(key));
    if (!value.isValid())
        return fallback;
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

// A parsed value is clamped rather than rejected: "150" for weakSignalBelowDb reads as 100. An
// empty or non-numeric value gives the fallback.
int readInt(const SettingsFile &file, const char *key, int fallback, int lowest, int highest)
{
    bool ok = false;
    const int value = file.value(kGroup + QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok ? std::clamp(value, lowest, highest) : fallback;
}

std::chrono::seconds readDuration(const SettingsFile &file, const char *key, std::chrono::seconds fallback)
{
    bool ok = false;
    const qint64 value = file.value(kGroup + QLatin1String(key)).toString().trimmed().toLongLong(&ok);
    // A negative value becomes 0, which makes the rule open on its first Bad reading. Anything
    // above 86400 becomes one day.
    return ok ? std::chrono::seconds(std::clamp<qint64>(value, 0, kMaxDurationS)) : fallback;
}

} // namespace

QString alertRuleName(AlertRule rule)
{
    switch (rule) {
    case AlertRule::WeakSignal:
        return QStringLiteral("weak signal");
    case AlertRule::Unreachable:
        return QStringLiteral("unreachable");
    case AlertRule::FewStations:
        return QStringLiteral("few stations");
    }
    // An enum value outside the listed rules gets an empty name.
    return QString();
}

bool AlertRules::enabled(AlertRule rule) const
{
    switch (rule) {
    case AlertRule::WeakSignal:
        return weakSignalEnabled;
    case AlertRule::Unreachable:
        return unreachableEnabled;
    case AlertRule::FewStations:
        return fewStationsEnabled;
    }
    // An enum value outside the listed rules counts as disabled.
    return false;
}

std::chrono::seconds AlertRules::duration(AlertRule rule) const
{
    switch (rule) {
    case AlertRule::WeakSignal:
        return weakSignalFor;
    case AlertRule::Unreachable:
        return unreachableFor;
    case AlertRule::FewStations:
        return fewStationsFor;
    }
    // An enum value outside the listed rules gets a zero duration.
    return {};
}

AlertRules loadAlertRules(const SettingsFile &file)
{
    // A default-constructed AlertRules supplies the fallback for every key that is missing or
    // unreadable.
    const AlertRules defaults;
    AlertRules rules;
    rules.weakSignalEnabled = readBool(file, "weakSignalEnabled", defaults.weakSignalEnabled);
    rules.weakSignalBelowDb = readInt(file, "weakSignalBelowDb", defaults.weakSignalBelowDb, -100, 100);
    rules.weakSignalFor = readDuration(file, "weakSignalSeconds", defaults.weakSignalFor);
    rules.unreachableEnabled = readBool(file, "unreachableEnabled", defaults.unreachableEnabled);
    rules.unreachableFor = readDuration(file, "unreachableSeconds", defaults.unreachableFor);
    rules.fewStationsEnabled = readBool(file, "fewStationsEnabled", defaults.fewStationsEnabled);
    rules.stationsAtLeast = readInt(file, "stationsAtLeast", defaults.stationsAtLeast, 1, 1000);
    rules.fewStationsFor = readDuration(file, "fewStationsSeconds", defaults.fewStationsFor);
    return rules;
}

void saveAlertRules(SettingsFile &file, const AlertRules &rules)
{
    file.setValue(kGroup + QStringLiteral("weakSignalEnabled"), rules.weakSignalEnabled);
    file.setValue(kGroup + QStringLiteral("weakSignalBelowDb"), rules.weakSignalBelowDb);
    // Durations are written as a count of seconds, the form readDuration parses back.
    file.setValue(kGroup + QStringLiteral("weakSignalSeconds"), qint64(rules.weakSignalFor.count()));
    file.setValue(kGroup + QStringLiteral("unreachableEnabled"), rules.unreachableEnabled);
    file.setValue(kGroup + QStringLiteral("unreachableSeconds"), qint64(rules.unreachableFor.count()));
    file.setValue(kGroup + QStringLiteral("fewStationsEnabled"), rules.fewStationsEnabled);
    file.setValue(kGroup + QStringLiteral("stationsAtLeast"), rules.stationsAtLeast);
    file.setValue(kGroup + QStringLiteral("fewStationsSeconds"), qint64(rules.fewStationsFor.count()));
}

} // namespace VelkorGUI
