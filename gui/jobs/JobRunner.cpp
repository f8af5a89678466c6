/*
 * Carries out bulk jobs. BulkJob decides what to do, and JobRunner performs the commands it
 * returns: it sends sets and gets through the service, schedules read-backs and deadlines on one
 * timer, and asks the user about the base device. Every event (a start, a service update, a due
 * item, an answered question) passes through execute and then afterEvent. afterEvent reports
 * changed rows and, once a job finishes, removes it from running, logs it and emits jobFinished.
 * kept owns up to kJobsKept jobs, dropping the oldest first, while running points at the
 * unfinished ones among them.
 */
#include "JobRunner.h"

#include "JobLog.h"

#include <Manager.h>
#include <Service.h>
#include <UserPrompts.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace VelkorGUI {

namespace {

// Monotonic milliseconds, so due times do not move when the wall clock changes.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

// True only when the manager knows the host and a request of that type is still outstanding for
// it.
bool inProgress(Manager *manager, const QString &host, RequestType type)
{
    const auto info = manager->getRadioInfo(host);
    return info && (*info)->requestsInProgress.contains(type);
}

} // namespace

JobRunner::JobRunner(Service *service, QObject *parent) : QObject(parent), service(service), dueTimer(new QTimer(this))
{
    dueTimer->setSingleShot(true);
    connect(dueTimer, &QTimer::timeout, this, &JobRunner::runDue);
    connect(service, &Service::radioInfoUpdated, this, &JobRunner::onUpdate);
}

JobRunner::~JobRunner() = default;

// Searches kept, so finished jobs are found too; liveJob searches running and finds only
// unfinished ones.
const BulkJob *JobRunner::job(int id) const
{
    for (const auto &kept : kept)
        if (kept->id() == id)
            return kept.get();
    return nullptr;
}

BulkJob *JobRunner::liveJob(int id)
{
    for (BulkJob *job : running)
        if (job->id() == id)
            return job;
    return nullptr;
}

bool JobRunner::awaits(const QString &host, RequestType type) const
{
    for (const BulkJob *job : running)
        if (job->awaits(host, type))
            return true;
    return false;
}

// Hosts the manager does not know are left out entirely, so a job can have fewer rows than hosts
// given.
int JobRunner::start(const JobTarget &target, const QStringList &hosts, const QHash<QString, JobTarget> &own,
                     const QString &title)
{
    Manager *manager = service->radioManager();
    std::vector<JobRadio> radios;
    radios.reserve(static_cast<std::size_t>(hosts.size()));
    for (const QString &host : hosts)
        if (const auto info = manager->getRadioInfo(host)) {
            radios.push_back(JobRadio::from(**info, manager->hasWorker(host)));
            // An own value is attached only to a radio that made it into the list.
            if (const auto it = own.constFind(host); it != own.cend())
                radios.back().own = *it;
        }

    const int id = nextId++;
    kept.push_back(std::make_unique<BulkJob>(id, target, radios, timing));
    BulkJob *job = kept.back().get();
    job->setTitle(title);
    running.push_back(job);
    // When the 21st job is kept, the oldest is dropped, and also taken out of running if it is
    // unfinished. Its scheduled items then find no live job and are skipped.
    if (kept.size() > kJobsKept) {
        const int dropped = kept.front()->id();
        std::erase(running, kept.front().get());
        kept.pop_front();
        emit jobDropped(dropped);
    }
    qCInfo(lcJobs).noquote()
        << QStringLiteral("Job %1 %2 started on %3 radios").arg(id).arg(escapedText(job->title())).arg(radios.size());
    emit jobStarted(id);
    // With a hook, only the rows still Pending are passed to it, and the job sends nothing until
    // proceed runs.
    if (beforeJob) {
        QStringList taking;
        for (const JobRow &row : job->rows())
            if (row.outcome == JobOutcome::Pending)
                taking << row.host;
        holding.insert(id);
        beforeJob(*job, taking, [this, id] {
            // A second call of proceed finds the id already removed and does nothing. A job
            // dropped in the meantime is not found by liveJob.
            if (!holding.remove(id))
                return;
            if (BulkJob *held = liveJob(id)) {
                execute(*held, held->start());
                afterEvent(*held);
            }
        });
        return id;
    }
    execute(*job, job->start());
    afterEvent(*job);
    return id;
}

// Undo needs a finished job, an undo handler, and at least one row that is Applied or Unconfirmed.
// A job whose radios all failed or were skipped has nothing to put back.
bool JobRunner::undoable(int jobId) const
{
    const BulkJob *done = job(jobId);
    if (!done || !done->finished() || !undoHandler)
        return false;
    return std::any_of(done->rows().begin(), done->rows().end(), [](const JobRow &row) {
        return row.outcome == JobOutcome::Applied || row.outcome == JobOutcome::Unconfirmed;
    });
}

void JobRunner::undo(int jobId)
{
    if (undoable(jobId))
        undoHandler(jobId);
}

// A per-radio job passes each failed host's own value and its title to the new job. Otherwise the
// title is left empty, so the new job makes its own from the target.
std::optional<int> JobRunner::retryFailed(int jobId)
{
    const BulkJob *previous = job(jobId);
    if (!previous || !previous->finished())
        return std::nullopt;
    const QStringList hosts = previous->failedHosts();
    if (hosts.isEmpty())
        return std::nullopt;
    QHash<QString, JobTarget> own;
    if (previous->perRadio())
        for (const QString &host : hosts)
            own.insert(host, previous->targetFor(host));
    return start(previous->target(), hosts, own, previous->perRadio() ? previous->title() : QString());
}

// Sets probeAnswered when the update arrives synchronously while sendGet is still inside its
// service call.
void JobRunner::onUpdate(const QString &host, RequestType type, const QVariantResult &update)
{
    if (host == probedHost && type == probedType)
        probeAnswered = true;
    // A finishing job leaves `running` while its commands are carried out.
    const std::vector<BulkJob *> jobs = running;
    for (BulkJob *job : jobs) {
        // Skips jobs that have no row for this host, and jobs that left running earlier in this
        // loop.
        if (!job->rowOf(host) || std::find(running.begin(), running.end(), job) == running.end())
            continue;
        execute(*job, job->update(host, type, update));
        afterEvent(*job);
    }
}

// May recurse: sendSet calls execute with the commands that setSent returns.
void JobRunner::execute(BulkJob &job, const std::vector<JobCommand> &commands)
{
    for (const JobCommand &command : commands) {
        switch (command.action) {
        case JobCommand::Action::Set:
            sendSet(job, command.host);
            break;
        case JobCommand::Action::Get:
        case JobCommand::Action::Deadline:
            schedule(job.id(), command);
            break;
        case JobCommand::Action::AskBase:
            // Asked from the event loop, not from inside the update that led here: the dialog
            // runs its own loop, in which this and other jobs go on.
            QMetaObject::invokeMethod(this, [this, id = job.id()] { askAboutBase(id); }, Qt::QueuedConnection);
            break;
        }
    }
}

// If a request of the job's set type is already outstanding, the job is marked busy and nothing is
// sent. Otherwise the job is told first, so any commands it returns are handled before the service
// call.
void JobRunner::sendSet(BulkJob &job, const QString &host)
{
    if (inProgress(service->radioManager(), host, job.setType())) {
        job.setBusy(host);
        return;
    }
    execute(job, job.setSent(host));
    const JobTarget &target = job.targetFor(host);
    switch (target.kind) {
    case JobKind::Mcs:
        service->setMcs(host, target.value);
        break;
    case JobKind::Power:
        service->setPower(host, target.value);
        break;
    case JobKind::Frequency:
        // Only where the base device waits for this radio does the set wait for its answer.
        service->setFrequency(host, target.frequency,
                              job.answerAwaited(host) ? FrequencyDelivery::Answered : FrequencyDelivery::Queued);
        break;
    }
}

// The probe fields let onUpdate record an answer given during the service call. If no answer came
// and no request is outstanding, the job is told the read-back is unavailable.
void JobRunner::sendGet(BulkJob &job, const QString &host)
{
    const RequestType type = job.getType();
    Manager *manager = service->radioManager();
    if (inProgress(manager, host, type))
        return; // a reading already on its way serves as the read-back
    probedHost = host;
    probedType = type;
    probeAnswered = false;
    switch (job.target().kind) {
    case JobKind::Mcs:
        service->getMcs(host);
        break;
    case JobKind::Power:
        service->getPower(host);
        break;
    case JobKind::Frequency:
        service->getFrequency(host);
        break;
    }
    const bool answered = std::exchange(probeAnswered, false);
    probedHost.clear();
    // The manager reads no MCS from a radio without stations, and says nothing.
    if (!answered && !inProgress(manager, host, type))
        execute(job, job.readBackUnavailable(host));
}

// Restarts the timer only when the earliest item is due sooner than the timer's remaining time.
// For example, with 800 ms left and an item due in 200 ms, it restarts at 200.
void JobRunner::schedule(int jobId, const JobCommand &command)
{
    due.emplace(nowMs() + command.delayMs, Scheduled{jobId, command});
    const qint64 next = due.begin()->first;
    const qint64 wait = std::max<qint64>(0, next - nowMs());
    if (!dueTimer->isActive() || dueTimer->remainingTime() > wait)
        dueTimer->start(static_cast<int>(wait));
}

// Collects every item already due before acting, since the commands run here may schedule more. A
// read-back goes out only while the live job still wants it for that host and token.
void JobRunner::runDue()
{
    const qint64 now = nowMs();
    std::vector<Scheduled> ready;
    while (!due.empty() && due.begin()->first <= now) {
        ready.push_back(due.begin()->second);
        due.erase(due.begin());
    }
    for (const Scheduled &item : ready) {
        BulkJob *job = liveJob(item.jobId);
        if (!job)
            continue;
        if (item.command.action == JobCommand::Action::Deadline) {
            execute(*job, job->deadline(item.command.host, item.command.token));
        } else if (job->wantsReadBack(item.command.host, item.command.token)) {
            sendGet(*job, item.command.host);
        }
        afterEvent(*job);
    }
    // Rearms the timer for the earliest remaining item, including any scheduled during this run.
    if (!due.empty())
        dueTimer->start(static_cast<int>(std::max<qint64>(0, due.begin()->first - nowMs())));
}

// The job is looked up again after the dialog, because the dialog's own event loop may have
// finished or dropped it. Without prompts, or when they give no object, switchAnyway stays false
// and the base is kept.
void JobRunner::askAboutBase(int jobId)
{
    BulkJob *job = liveJob(jobId);
    const auto question = job ? job->baseQuestion() : std::nullopt;
    if (!question)
        return;
    UserPrompts *ask = prompts ? prompts() : nullptr;
    const bool switchAnyway = ask && ask->confirm(QApplication::activeWindow(), question->title, question->text, question->acceptLabel);
    qCInfo(lcJobs).noquote() << QStringLiteral("Job %1: base device %2 after the question")
                                    .arg(jobId)
                                    .arg(switchAnyway ? QStringLiteral("switched") : QStringLiteral("kept"));
    job = liveJob(jobId); // the dialog's loop may have ended it
    if (!job)
        return;
    execute(*job, job->decideBase(switchAnyway));
    afterEvent(*job);
}

// Runs after every event. The lookup in running stops a finished job from being logged and
// reported twice when a later event reaches it.
void JobRunner::afterEvent(BulkJob &job)
{
    const std::vector<int> rows = job.takeChangedRows();
    if (!rows.empty())
        emit rowsChanged(job.id(), rows);
    if (!job.finished())
        return;
    const auto it = std::find(running.begin(), running.end(), &job);
    if (it == running.end())
        return;
    running.erase(it);
    logFinishedJob(job);
    emit jobFinished(job.id());
}

} // namespace VelkorGUI
