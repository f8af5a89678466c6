#pragma once

#include "RolloutPlan.h"

#include <Velkor/FirmwareUpload.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace VelkorGUI {

// What it takes to reach one radio, copied from the manager's record when the radio starts.
struct RadioAccess {
    QString host;
    QString username;
    QString password;
    QString pinnedKey;
};

struct UpgradeTiming {
    int backWithinMs = 10 * 60 * 1000; // the radio answers again within this after sysupgrade
    int pollMs = 5000;                 // how often it is asked meanwhile
};

// One radio's part of a rollout, from the log-in to the version read back.
struct RadioUpgradeJob {
    RadioAccess access;
    RadioStart::Kind kind = RadioStart::Kind::Upgrade;
    std::shared_ptr<const std::string> image;
    std::string imageName;
    std::string imageMd5;
    std::string expectedVersion;
    Velkor::FirmwareCommands commands;
    UpgradeTiming timing;
    std::shared_ptr<const std::atomic<bool>> stop; // raised: end as soon as it is safe
};

// Blocking, on a worker thread. `progress` hears the stage (and the bytes uploaded)
// on that same thread.
RadioResult runRadioUpgrade(const RadioUpgradeJob &job,
                            const std::function<void(RadioStage stage, qint64 bytes)> &progress);

} // namespace VelkorGUI
