/*
 * Links snapshots to the job runner. Before every job runs, its radios are read and stored, and
 * those readings are kept under the job's id for undo. Undo, restore and copy each read the radios
 * fresh, let the plan functions decide what to send, and start jobs through the runner, announcing
 * each with jobStarted. A restore or copy is split into one job per setting, and each job starts
 * only when the previous one has finished. The runner's hooks point at this object, so they are
 * emptied when it is destroyed.
 */
#include "SnapshotActions.h"

#include <BulkJob.h>
#include <JobRunner.h>
#include <Service.h>
#include <SnapshotTaker.h>
#include <UserPrompts.h>

#include <QApplication>

namespace VelkorGUI {

namespace {

// Ties the number of jobs whose before-readings are remembered to the number of jobs the runner
// itself keeps; beforeEachJob trims to this count.
constexpr int kJobsRemembered = JobRunner::kJobsKept;
// At most this many radios are named in the undo question; listed adds a count for the rest.
constexpr int kListedInQuestion = 8;

// Maps a job's kind to the setting it touches; Frequency, and any value outside the three kinds,
// falls through to SettingField::Frequency.
SettingField fieldOf(JobKind kind)
{
    switch (kind) {
    case JobKind::Mcs:
        return SettingField::Mcs;
    case JobKind::Power:
        return SettingField::Power;
    case JobKind::Frequency:
        break;
    }
    return SettingField::Frequency;
}

// Turns one planned change into the per-radio target a job takes: MCS and power carry their value
// as decimal text, a frequency carries the frequency struct instead.
JobTarget targetOf(const SettingChange &change)
{
    switch (change.field) {
    case SettingField::Mcs:
        return {JobKind::Mcs, QString::number(change.value), {}};
    case SettingField::Power:
        return {JobKind::Power, QString::number(change.value), {}};
    case SettingField::Frequency:
        break;
    }
    // Asked for by the band's short form, as the window asks.
    Velkor::Frequency f = change.frequency;
    f.band = bandFamily(QString::fromStdString(f.band)).toStdString();
    // The numeric frequency is set to 0 in the target; the rest of the struct passes through
    // unchanged apart from the band.
    f.frequency = 0;
    return {JobKind::Frequency, {}, f};
}

// Indexes readings by host; if a host appears twice, the later reading replaces the earlier, since
// QHash::insert overwrites.
QHash<QString, SettingsSnapshot> byHost(const std::vector<SettingsSnapshot> &snapshots)
{
    QHash<QString, SettingsSnapshot> out;
    for (const SettingsSnapshot &s : snapshots)
        out.insert(s.host, s);
    return out;
}

// One bullet line per radio with its reason, capped at kListedInQuestion; e.g. 11 radios give 8
// lines and a ninth reading "and 3 more".
QString listed(const std::vector<HeldRadio> &radios)
{
    QStringList lines;
    for (std::size_t i = 0; i < radios.size() && i < kListedInQuestion; ++i)
        lines << QStringLiteral("• %1: %2").arg(radios[i].host, radios[i].why);
    if (radios.size() > kListedInQuestion)
        lines << QStringLiteral("• and %1 more").arg(radios.size() - kListedInQuestion);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

SnapshotActions::SnapshotActions(Service *service, JobRunner *jobs, SnapshotArchive *archive, QObject *parent)
    : QObject(parent), service(service), jobs(jobs), store(archive), snapshotTaker(new SnapshotTaker(service, this))
{
    // Every job waits here: the runner passes its hosts and a continuation, which beforeEachJob
    // calls only once their readings are taken.
    jobs->setBeforeJob([this](const BulkJob &job, const QStringList &hosts, std::function<void()> proceed) {
        beforeEachJob(job, hosts, std::move(proceed));
    });
    jobs->setUndo([this](int jobId) { undoJob(jobId); });
    // A job the runner drops takes its before-readings with it, so the map does not grow with jobs
    // the runner has let go.
    connect(jobs, &JobRunner::jobDropped, this, [this](int id) { before.remove(id); });
}

SnapshotActions::~SnapshotActions()
{
    // jobs is a QPointer: if the runner is already destroyed there is nothing to unhook; otherwise
    // the hooks, which capture this, are emptied so the runner cannot call into a destroyed
    // object.
    if (jobs) {
        jobs->setBeforeJob({});
        jobs->setUndo({});
    }
}

void SnapshotActions::beforeEachJob(const BulkJob &job, const QStringList &hosts, std::function<void()> proceed)
{
    const int id = job.id();
    const QString cause = causeTextBeforeJob(job.startedAt(), job.title());
    snapshotTaker->take(hosts, SnapshotCause::BeforeJob, cause,
                        [this, id, proceed = std::move(proceed)](const std::vector<SettingsSnapshot> &snapshots) {
                            // The new entry is inserted before trimming, so the map can briefly
                            // hold one over the limit; the lowest ids go first until it is back to
                            // kJobsRemembered.
                            before.insert(id, byHost(snapshots));
                            while (before.size() > kJobsRemembered)
                                before.remove(std::ranges::min(before.keys()));
                            // An empty reading is still remembered for the id but is not passed to
                            // the archive.
                            if (!snapshots.empty())
                                store->save(snapshots);
                            // The job goes ahead only now, after its radios were read and the
                            // readings stored.
                            proceed();
                        });
}

void SnapshotActions::takeByHand(const QStringList &hosts, SnapshotsDone done)
{
    snapshotTaker->take(hosts, SnapshotCause::ByHand, causeTextByHand(),
                        [this, done = std::move(done)](const std::vector<SettingsSnapshot> &snapshots) {
                            // The archive's save receives both the readings and `done`, so `done`
                            // hears the outcome of storing, not just the reading.
                            store->save(snapshots, done);
                        });
}

void SnapshotActions::undoJob(int jobId, std::function<void(int)> done)
{
    const BulkJob *job = jobs->job(jobId);
    // A missing or still running job is not undone; `done` hears 0, the same as when nothing was
    // started.
    if (!job || !job->finished()) {
        if (done)
            done(0);
        return;
    }
    const SettingField field = fieldOf(job->target().kind);
    std::vector<JobChange> changes;
    QStringList hosts;
    for (const JobRow &row : job->rows()) {
        JobChange change;
        change.host = row.host;
        // A row counts as changed when applied or unconfirmed; only those radios are read again,
        // while every row still goes to planRevert with its changed flag.
        change.changed = row.outcome == JobOutcome::Applied || row.outcome == JobOutcome::Unconfirmed;
        // Each radio's own target is kept, since a job may set a different value per host.
        const JobTarget &target = job->targetFor(row.host);
        change.value = target.value;
        change.frequency = target.frequency;
        changes.push_back(change);
        if (change.changed)
            hosts << row.host;
    }
    // Only its kind is used later, to stamp the undo job's main target.
    const JobTarget kindOnly = job->target();
    const QString title = QStringLiteral("Undo: ") + job->title();
    // An empty map when no readings are kept for this id, e.g. after trimming or jobDropped.
    const auto previous = before.value(jobId);
    // What the radios hold now decides who changed since: read, not remembered.
    snapshotTaker->take(
        hosts, SnapshotCause::ByHand, causeTextByHand(),
        [=, this](const std::vector<SettingsSnapshot> &now) {
            const RevertPlan plan = planRevert(field, changes, previous, byHost(now));
            std::vector<SettingChange> send = plan.send;
            if (!plan.changedSince.empty()) {
                // Without a prompts provider, or when it yields null, include stays false and the
                // changed radios are skipped.
                UserPrompts *ask = prompts ? prompts() : nullptr;
                const bool include =
                    ask && ask->confirm(QApplication::activeWindow(), QStringLiteral("Radios changed since the job"),
                                        QStringLiteral("%1 of the job's radios changed since it ran:\n%2\n\n"
                                                       "Undo sets them back as well only if you include them; "
                                                       "otherwise they are skipped.")
                                            .arg(plan.changedSince.size())
                                            .arg(listed(plan.changedSince)),
                                        QStringLiteral("Include them"));
                if (include)
                    for (const HeldRadio &held : plan.changedSince)
                        if (held.change)
                            send.push_back(*held.change);
            }
            // Nothing to send means no job is started, and `done` hears 0.
            if (send.empty()) {
                if (done)
                    done(0);
                return;
            }
            QStringList targets;
            QHash<QString, JobTarget> own;
            for (const SettingChange &change : send) {
                targets << change.host;
                own.insert(change.host, targetOf(change));
            }
            // The job's main target is the first host's own target, with the kind taken from the
            // job being undone.
            JobTarget first = own.value(targets.first());
            first.kind = kindOnly.kind;
            const int id = jobs->start(first, targets, own, title);
            emit jobStarted(id);
            if (done)
                done(id);
        });
}

void SnapshotActions::applySnapshot(const SettingsSnapshot &snapshot, const QStringList &hosts,
                                    const QString &purpose,
                                    std::function<void(const std::vector<ApplyPlan> &)> done)
{
    // Fresh readings of the hosts decide, radio by radio, what differs from the snapshot.
    snapshotTaker->take(hosts, SnapshotCause::ByHand, causeTextByHand(),
                        [=, this](const std::vector<SettingsSnapshot> &now) {
                            std::vector<ApplyPlan> plans;
                            // One job per setting, each radio with its own value; frequency last.
                            std::map<SettingField, QHash<QString, JobTarget>> perField;
                            std::map<SettingField, QStringList> order;
                            for (const SettingsSnapshot &current : now) {
                                // One plan per reading returned; plans are collected whether or
                                // not they send anything, so `done` also sees skipped radios.
                                ApplyPlan plan = planApply(snapshot, current);
                                for (const SettingChange &change : plan.send) {
                                    perField[change.field].insert(change.host, targetOf(change));
                                    // Hosts are kept in the order their changes appeared; the
                                    // first one supplies the job's main target.
                                    order[change.field] << change.host;
                                }
                                plans.push_back(std::move(plan));
                            }
                            std::vector<std::function<int()>> steps;
                            // Fields without changes are skipped; e.g. when only power and
                            // frequency differ there are two steps, power then frequency.
                            for (SettingField field : {SettingField::Mcs, SettingField::Power, SettingField::Frequency}) {
                                if (!order.contains(field))
                                    continue;
                                const QStringList targets = order[field];
                                const auto own = perField[field];
                                const QString title = QStringLiteral("%1: %2").arg(purpose, fieldName(field));
                                steps.push_back([this, targets, own, title] {
                                    // Steps are kept as closures, so each job is started only when
                                    // startChain reaches it.
                                    return jobs->start(own.value(targets.first()), targets, own, title);
                                });
                            }
                            startChain(std::move(steps));
                            // `done` hears the plans once the first job has been started, not when
                            // the whole chain has ended.
                            if (done)
                                done(plans);
                        });
}

void SnapshotActions::startChain(std::vector<std::function<int()>> steps)
{
    // An empty chain starts nothing and emits nothing.
    if (steps.empty())
        return;
    auto first = steps.front();
    steps.erase(steps.begin());
    const int id = first();
    emit jobStarted(id);
    if (steps.empty())
        return;
    // The next setting goes once this job has finished: a frequency change moves the link.
    auto *waiter = new QObject(this);
    connect(jobs, &JobRunner::jobFinished, waiter, [this, waiter, id, steps = std::move(steps)](int finished) mutable {
        // jobFinished fires for every job; only the job this step started moves the chain on, e.g.
        // MCS done starts power, power done starts frequency.
        if (finished != id)
            return;
        waiter->deleteLater();
        startChain(std::move(steps));
    });
}

} // namespace VelkorGUI
