#pragma once

#include <SettingsPlan.h>
#include <SnapshotArchive.h>

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

namespace VelkorGUI {

class BulkJob;
class JobRunner;
class Service;
class SnapshotTaker;
class UserPrompts;

// Snapshots put to work: one before every job, one by hand, a finished job undone, a
// snapshot restored or copied to other radios, each change sent as a job. GUI thread only.
class SnapshotActions : public QObject {
    Q_OBJECT

public:
    SnapshotActions(Service *service, JobRunner *jobs, SnapshotArchive *archive, QObject *parent = nullptr);
    ~SnapshotActions() override;

    void setPrompts(std::function<UserPrompts *()> prompts) { this->prompts = std::move(prompts); }
    SnapshotTaker *taker() const { return snapshotTaker; }
    SnapshotArchive *archive() const { return store; }

    // Stored, then `done` (may be empty) hears them.
    void takeByHand(const QStringList &hosts, SnapshotsDone done = {});
    // The job's radios as they were right before it (this run of the program).
    QHash<QString, SettingsSnapshot> beforeJob(int jobId) const { return before.value(jobId); }

    // Reads the job's radios again, lists those changed since (included only when the user
    // says so) and starts the job that puts the rest back. `done` hears the new job's id, or 0.
    void undoJob(int jobId, std::function<void(int undoJobId)> done = {});

    // Sends what differs between `snapshot` and each radio now (read fresh), as jobs: MCS,
    // power, then frequency (the base device last), titled "`purpose`: MCS" and so on. `done`
    // hears each radio's plan.
    void applySnapshot(const SettingsSnapshot &snapshot, const QStringList &hosts, const QString &purpose,
                       std::function<void(const std::vector<ApplyPlan> &plans)> done = {});

signals:
    // A job of a restore, undo or copy was started.
    void jobStarted(int jobId);

private:
    void beforeEachJob(const BulkJob &job, const QStringList &hosts, std::function<void()> proceed);
    void startChain(std::vector<std::function<int()>> steps);

    Service *service;
    QPointer<JobRunner> jobs; // may go first when both are children of the window
    SnapshotArchive *store;
    SnapshotTaker *snapshotTaker;
    std::function<UserPrompts *()> prompts;
    QHash<int, QHash<QString, SettingsSnapshot>> before;
};

} // namespace VelkorGUI
