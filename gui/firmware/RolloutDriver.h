#pragma once

#include "FirmwareImage.h"
#include "RadioUpgradeTask.h"
#include "RolloutPlan.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace VelkorGUI {

const QLoggingCategory &lcFirmware();

// A rollout as kept on disk: the plan and the image file it uploads.
struct SavedRollout {
    QString imagePath;
    RolloutPlan plan;
};

// Reads the rollout kept at `path`; nothing when there is none or it cannot be used.
std::optional<SavedRollout> loadSavedRollout(const QString &path);

// Runs a rollout plan against the radios: each radio's upgrade on a worker thread,
// at most the plan's number of uploads at once, retries of unreachable radios when
// due, and the rollout's state written to disk (atomically, off the GUI thread) after
// every change of stage, so that it resumes at the next start. GUI thread only.
class RolloutDriver : public QObject {
    Q_OBJECT

public:
    using AccessLookup = std::function<std::optional<RadioAccess>(const QString &host)>;

    RolloutDriver(AccessLookup access, QString stateFile, QObject *parent = nullptr);
    // Stops what runs: an upload in flight ends (its part stays in the radio's temporary
    // folder); a radio in its upgrade is awaited again at the next start.
    ~RolloutDriver() override;

    void setCommands(const Velkor::FirmwareCommands &commands) { this->commands = commands; }
    void setTiming(const UpgradeTiming &timing) { this->timing = timing; }
    const QString &stateFile() const { return statePath; }

    // False when a rollout is running already or the image is not the plan's.
    bool start(RolloutPlan plan, FirmwareImage image);
    bool running() const { return current.has_value(); }
    const RolloutPlan *plan() const { return current ? &*current : nullptr; }
    const FirmwareImage *image() const { return loadedImage ? &*loadedImage : nullptr; }
    // Whether something of the rollout runs on the radio: nothing else should be started there.
    bool busy(const QString &host) const;

    void continueRollout();
    void pause();
    // Ends the rollout and forgets it; refused while a radio is in its upgrade.
    bool end();

    // Waits for the last state write to reach the disk (tests, the program's end).
    void flush();

signals:
    void rolloutStarted();
    void rowsChanged(const std::vector<int> &rows);
    // The pause, the summary or the wave changed.
    void stateChanged();
    void logLine(const QString &line);
    void radioUpgraded(const QString &host);
    void rolloutFinished();
    void rolloutEnded();

private:
    void pump();
    void launch(const RadioStart &start);
    void onProgress(const QString &host, RadioStage stage, qint64 bytes);
    void onResult(const QString &host, const RadioResult &result);
    void afterChange(bool save);
    void save();
    void log(const QString &line, bool warning = false);

    AccessLookup access;
    QString statePath;
    Velkor::FirmwareCommands commands;
    UpgradeTiming timing;
    std::optional<RolloutPlan> current;
    std::optional<FirmwareImage> loadedImage;
    std::map<QString, std::shared_ptr<std::atomic<bool>>> stops; // by host, while its task runs
    QTimer *retryTimer;
    QThreadPool workers;
    QThreadPool writer; // one thread: the state writes reach the disk in order
    bool reportedFinish = false;
};

} // namespace VelkorGUI
