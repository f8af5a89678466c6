#pragma once

#include "SettingsSnapshot.h"

#include <QHash>

namespace VelkorGUI {

// One setting to send to one radio.
struct SettingChange {
    QString host;
    SettingField field = SettingField::Mcs;
    int value = 0;               // MCS, or power in dBm
    Velkor::Frequency frequency; // frequency: band as the radio names it, channel, bandwidth

    QString text() const;
};

struct HeldRadio {
    QString host;
    QString why;
    std::optional<SettingChange> change; // what including it would send; none when nothing can be
};

// What a job changed on one radio: the value it set, when the radio took it.
struct JobChange {
    QString host;
    bool changed = false; // the job's outcome was applied (or set but not confirmed)
    QString value;        // MCS or power as sent; empty: the radio chose
    Velkor::Frequency frequency;
};

// Putting a finished job's radios back as they were before it.
struct RevertPlan {
    std::vector<SettingChange> send;
    // Their value changed since the job (someone else, a later job) or cannot be read now:
    // sent only when the user includes them.
    std::vector<HeldRadio> changedSince;
    // Nothing to put back: the job did not change them, or the snapshot has no value.
    std::vector<HeldRadio> skipped;
};

// `before`: the snapshots taken right before the job; `now`: fresh ones.
RevertPlan planRevert(SettingField field, const std::vector<JobChange> &changes,
                      const QHash<QString, SettingsSnapshot> &before, const QHash<QString, SettingsSnapshot> &now);

// Copying a snapshot's settings to a radio (itself, when restoring): the settings that differ
// from the radio's values now (`now`), limited to what the target offers; the rest skipped
// with the reason.
struct ApplyPlan {
    std::vector<SettingChange> send;
    std::vector<HeldRadio> skipped;
};
ApplyPlan planApply(const SettingsSnapshot &source, const SettingsSnapshot &now);

// The band's short form ("5800" of "QM-5800-2K"): radios of one family share it.
QString bandFamily(const QString &model);

} // namespace VelkorGUI
