/*
 * Works out which settings to send when a finished job is reverted or a snapshot is applied to a
 * radio, putting each radio into a list to send, to hold or to skip, each with a reason.
 * planRevert takes each radio the job changed, reads the value to restore from the snapshot taken
 * before the job, and compares the fresh snapshot with what the job set to decide whether that
 * value still stands. planApply compares the radio's current snapshot with the source and checks
 * frequencies against the target's own bands. Nothing is sent here; the plans only describe what
 * to send.
 */
#include "SettingsPlan.h"

#include <FrequencyValidation.h>

namespace VelkorGUI {

namespace {

// Bands are compared by family, so two model strings whose family part matches count as the same
// band.
bool sameSetting(const Velkor::Frequency &a, const Velkor::Frequency &b)
{
    return bandFamily(QString::fromStdString(a.band)) == bandFamily(QString::fromStdString(b.band)) &&
           a.channel == b.channel && a.bandwidth == b.bandwidth;
}

// Fills only the member that belongs to the field; nullopt when the snapshot has no value for it.
std::optional<SettingChange> changeFrom(SettingField field, const SettingsSnapshot &snapshot, const QString &host)
{
    SettingChange change;
    change.host = host;
    change.field = field;
    switch (field) {
    case SettingField::Mcs:
        if (!snapshot.mcs.value)
            return std::nullopt;
        change.value = *snapshot.mcs.value;
        break;
    case SettingField::Power:
        if (!snapshot.power.value)
            return std::nullopt;
        change.value = *snapshot.power.value;
        break;
    case SettingField::Frequency:
        if (!snapshot.frequency.value)
            return std::nullopt;
        change.frequency = *snapshot.frequency.value;
        break;
    }
    return change;
}

// The reason stored when the field could not be read; empty when none was stored.
QString unreadableWhy(SettingField field, const SettingsSnapshot &snapshot)
{
    switch (field) {
    case SettingField::Mcs:
        return snapshot.mcs.unreadable;
    case SettingField::Power:
        return snapshot.power.unreadable;
    case SettingField::Frequency:
        return snapshot.frequency.unreadable;
    }
    return {};
}

// Whether the radio still holds what the job set; nothing when that cannot be told now.
std::optional<bool> stillAsSet(SettingField field, const JobChange &change, const SettingsSnapshot &now)
{
    switch (field) {
    case SettingField::Mcs:
    case SettingField::Power: {
        const auto &read = field == SettingField::Mcs ? now.mcs : now.power;
        if (!read.value)
            return std::nullopt;
        if (change.value.isEmpty())
            return true; // the radio chose: any value is what the job left
        // A value that does not parse as a number counts as no longer set (false).
        bool ok = false;
        const int set = change.value.toInt(&ok);
        return ok && set == *read.value;
    }
    case SettingField::Frequency:
        if (!now.frequency.value)
            return std::nullopt;
        return sameSetting(change.frequency, *now.frequency.value);
    }
    return std::nullopt;
}

} // namespace

// Example: "QM-5800-2K" splits into QM, 5800 and 2K and gives "5800"; a string without a dash
// gives its own first four characters.
QString bandFamily(const QString &model)
{
    const QStringList parts = model.split(QLatin1Char('-'));
    return (parts.size() >= 2 ? parts.at(1) : parts.at(0)).left(4);
}

QString SettingChange::text() const
{
    switch (field) {
    case SettingField::Mcs:
        return QString::number(value);
    case SettingField::Power:
        return QStringLiteral("%1 dBm").arg(value);
    case SettingField::Frequency:
        return QStringLiteral("%1 ch %2 / %3 MHz")
            .arg(escapedText(bandFamily(QString::fromStdString(frequency.band))))
            .arg(frequency.channel)
            .arg(frequency.bandwidth);
    }
    return {};
}

// Every job change lands in exactly one list, tested in this order: not changed, no earlier
// snapshot, unreadable before (all skipped), then unreadable now or changed since (held, with the
// change), otherwise sent.
RevertPlan planRevert(SettingField field, const std::vector<JobChange> &changes,
                      const QHash<QString, SettingsSnapshot> &before, const QHash<QString, SettingsSnapshot> &now)
{
    RevertPlan plan;
    for (const JobChange &change : changes) {
        if (!change.changed) {
            plan.skipped.push_back({change.host, QStringLiteral("not changed by the job"), std::nullopt});
            continue;
        }
        const auto snapshot = before.constFind(change.host);
        if (snapshot == before.cend()) {
            plan.skipped.push_back({change.host, QStringLiteral("no snapshot from before the job"), std::nullopt});
            continue;
        }
        auto back = changeFrom(field, *snapshot, change.host);
        if (!back) {
            const QString why = unreadableWhy(field, *snapshot);
            plan.skipped.push_back(
                {change.host,
                 QStringLiteral("%1 could not be read before the job%2")
                     .arg(fieldName(field), why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(escapedText(why))),
                 std::nullopt});
            continue;
        }
        const auto current = now.constFind(change.host);
        const std::optional<bool> same =
            current == now.cend() ? std::nullopt : stillAsSet(field, change, *current);
        if (!same) {
            plan.changedSince.push_back({change.host, QStringLiteral("cannot be read now"), back});
        } else if (!*same) {
            plan.changedSince.push_back(
                {change.host, QStringLiteral("changed since: now %1").arg(settingText(field, *current)), back});
        } else {
            plan.send.push_back(*back);
        }
    }
    return plan;
}

ApplyPlan planApply(const SettingsSnapshot &source, const SettingsSnapshot &now)
{
    ApplyPlan plan;
    // Settings marked not applicable are skipped with a reason, and unchanged ones are left out
    // without one.
    const std::vector<SettingDiff> diff = compareSettings(now, source);
    for (const SettingDiff &d : diff) {
        if (!d.applicable) {
            plan.skipped.push_back(
                {now.host, QStringLiteral("%1: not in the snapshot").arg(fieldName(d.field)), std::nullopt});
            continue;
        }
        if (!d.changed)
            continue;
        auto change = changeFrom(d.field, source, now.host);
        if (d.field == SettingField::Frequency) {
            // The target's own bands decide: another model family's channel is not offered there.
            const auto offered = validateFrequency(now.supported, change->frequency);
            if (!offered) {
                plan.skipped.push_back({now.host,
                                        QStringLiteral("Frequency %1: not offered by this radio").arg(change->text()),
                                        std::nullopt});
                continue;
            }
        }
        plan.send.push_back(*change);
    }
    return plan;
}

} // namespace VelkorGUI
