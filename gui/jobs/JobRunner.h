#pragma once

#include "BulkJob.h"

#include <QObject>
#include <QSet>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace VelkorGUI {

class Service;
class UserPrompts;

// Runs changes of many radios as jobs through the service, and keeps the last ones
// of this run of the program with their outcomes. GUI thread only.
class JobRunner : public QObject {
    Q_OBJECT

public:
    static constexpr int kJobsKept = 20;

    explicit JobRunner(Service *service, QObject *parent = nullptr);
    ~JobRunner() override;

    void setTiming(const JobTiming &timing) { this->timing = timing; }
    // Where the question whether to switch a held base device goes; without prompts the base stays.
    void setPrompts(std::function<UserPrompts *()> prompts) { this->prompts = std::move(prompts); }

    // The new job's id; the radios are taken in the order given. `own` gives radios a value of
    // their own (of the target's kind); `title` replaces the one made of the target.
    int start(const JobTarget &target, const QStringList &hosts, const QHash<QString, JobTarget> &own = {},
              const QString &title = {});
    // Called with every new job before it sends anything; the job goes on when `proceed` is
    // called (a snapshot of its radios is taken first).
    using BeforeJob = std::function<void(const BulkJob &job, const QStringList &hosts, std::function<void()> proceed)>;
    void setBeforeJob(BeforeJob hook) { beforeJob = std::move(hook); }
    // What "Undo" on a finished job does (the job's radios set back as they were before it).
    void setUndo(std::function<void(int jobId)> handler) { undoHandler = std::move(handler); }
    bool undoOffered() const { return bool(undoHandler); }
    // Whether the job is finished and changed something that can be put back.
    bool undoable(int jobId) const;
    void undo(int jobId);
    // Whether the job still waits for its hook before it sends anything.
    bool held(int jobId) const { return holding.contains(jobId); }
    // Runs the job again for its refused, unreachable and unconfirmed radios; the new job's id,
    // or nothing when there is nothing to retry.
    std::optional<int> retryFailed(int jobId);

    // Oldest first, at most kJobsKept.
    const std::deque<std::unique_ptr<BulkJob>> &jobs() const { return kept; }
    const BulkJob *job(int id) const;
    // Whether a running job waits for this update (its failures are told by the job, not one by one).
    bool awaits(const QString &host, RequestType type) const;

signals:
    void jobStarted(int id);
    void rowsChanged(int id, const std::vector<int> &rows);
    void jobFinished(int id);
    // The oldest job was dropped from the list.
    void jobDropped(int id);

private:
    struct Scheduled {
        int jobId;
        JobCommand command;
    };

    void onUpdate(const QString &host, RequestType type, const QVariantResult &update);
    void execute(BulkJob &job, const std::vector<JobCommand> &commands);
    void sendSet(BulkJob &job, const QString &host);
    void sendGet(BulkJob &job, const QString &host);
    void schedule(int jobId, const JobCommand &command);
    void runDue();
    void afterEvent(BulkJob &job);
    void askAboutBase(int jobId);
    BulkJob *liveJob(int id);

    Service *service;
    std::function<UserPrompts *()> prompts;
    BeforeJob beforeJob;
    std::function<void(int)> undoHandler;
    QSet<int> holding;
    JobTiming timing;
    std::deque<std::unique_ptr<BulkJob>> kept;
    std::vector<BulkJob *> running;
    std::multimap<qint64, Scheduled> due; // by the monotonic time they are due
    QTimer *dueTimer;
    int nextId = 1;
    // Whether the service answered a read-back at once, while it was being asked.
    QString probedHost;
    RequestType probedType = RequestType::MCS_GET;
    bool probeAnswered = false;
};

} // namespace VelkorGUI
