/*
 * Tracks one change of MCS, power or frequency across many radios as a state machine with no
 * timers: the runner calls start, reports each step through setBusy, setSent, update, deadline and
 * readBackUnavailable, and carries out the JobCommand list each call returns, waiting delayMs
 * before a Get or Deadline and passing its token back. A row that takes part goes from Idle
 * through Sent and ReadingBack to Done, and finish keeps the Counts tally in step. In a frequency
 * job the base device is held until every other radio that takes part has taken the change or been
 * held. If any was held, the operator is asked through AskBase, baseQuestion and decideBase.
 * Tokens let stale deadlines and read-backs be told apart, and changed rows collect for
 * takeChangedRows.
 */
#include "BulkJob.h"

#include <FrequencyValidation.h>

#include <algorithm>

namespace VelkorGUI {

namespace {

// Network and timeout errors mean the radio was not reached; every other error kind counts as a
// refusal.
JobOutcome failureOutcome(const Velkor::Error &error)
{
    return error.kind == Velkor::ErrorKind::Network || error.kind == Velkor::ErrorKind::Timeout
               ? JobOutcome::Unreachable
               : JobOutcome::Refused;
}

// Takes the part after the first '-' when there is one, else the whole band string, cut to four
// characters: "ab-12345-x" gives "1234", "xyz" gives "xyz".
QString shortBand(const std::string &band)
{
    const QString text = QString::fromStdString(band);
    const QStringList parts = text.split(QLatin1Char('-'));
    return (parts.size() >= 2 ? parts.at(1) : parts.at(0)).left(4);
}

// Adds the commands of a nested step to the list being built, keeping their order.
void append(std::vector<JobCommand> &to, std::vector<JobCommand> &&more)
{
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

// Returns an empty string for a value outside the enum.
QString outcomeText(JobOutcome outcome)
{
    switch (outcome) {
    case JobOutcome::Pending:
        return QStringLiteral("pending");
    case JobOutcome::Applied:
        return QStringLiteral("applied");
    case JobOutcome::Refused:
        return QStringLiteral("refused");
    case JobOutcome::Unreachable:
        return QStringLiteral("unreachable");
    case JobOutcome::Skipped:
        return QStringLiteral("skipped");
    case JobOutcome::Unconfirmed:
        return QStringLiteral("set but not confirmed");
    case JobOutcome::NotSent:
        return QStringLiteral("not sent");
    }
    return {};
}

QString frequencyText(const Velkor::Frequency &frequency)
{
    return QStringLiteral("%1 ch %2 / %3 MHz")
        .arg(escapedText(shortBand(frequency.band)))
        .arg(frequency.channel)
        .arg(frequency.bandwidth);
}

// An empty value means the radio picks, shown as "auto"; frequency targets ignore value.
QString JobTarget::text() const
{
    switch (kind) {
    case JobKind::Mcs:
        return value.isEmpty() ? QStringLiteral("auto") : value;
    case JobKind::Power:
        return value.isEmpty() ? QStringLiteral("auto") : value + QStringLiteral(" dBm");
    case JobKind::Frequency:
        return frequencyText(frequency);
    }
    return {};
}

// Optional readings that are absent stay unset, and a missing name becomes empty; own is left
// unset for the caller to fill.
JobRadio JobRadio::from(const RadioInfo &info, bool connected)
{
    JobRadio radio;
    radio.host = info.host;
    radio.name = info.name.value_or(QString());
    radio.state = info.state;
    radio.connected = connected;
    radio.isBase = info.isBase;
    radio.supported = info.supportedFrequencies;
    if (info.mcs)
        radio.mcs = info.mcs->value;
    if (info.power)
        radio.power = info.power->value;
    if (info.frequency)
        radio.frequency = info.frequency->value;
    return radio;
}

// Builds one row per radio, decides up front which rows are skipped, and sets the tally so pending
// plus skipped equals the row count.
BulkJob::BulkJob(int id, JobTarget target, const std::vector<JobRadio> &radios, JobTiming timing, QDateTime startedAt)
    : jobId(id), jobTarget(std::move(target)), timing(timing), started(std::move(startedAt))
{
    jobRows.reserve(radios.size());
    progress.resize(radios.size());
    changedMark.assign(radios.size(), 0);
    // The base device heads the list of a frequency job, where its wait shows.
    std::vector<const JobRadio *> order;
    order.reserve(radios.size());
    for (const JobRadio &radio : radios)
        order.push_back(&radio);
    if (jobTarget.kind == JobKind::Frequency)
        std::stable_partition(order.begin(), order.end(), [](const JobRadio *radio) { return radio->isBase; });
    for (const JobRadio *entry : order) {
        const JobRadio &radio = *entry;
        const int row = static_cast<int>(jobRows.size());
        JobRow &r = jobRows.emplace_back();
        r.host = radio.host;
        r.name = radio.name;
        r.isBase = radio.isBase;
        // A host given twice maps to its last row here.
        index.insert(radio.host, row);
        // An own target of a different kind is ignored, so that row falls back to the job's
        // target.
        if (radio.own && radio.own->kind == jobTarget.kind)
            ownTargets.insert(row, *radio.own);
        switch (jobTarget.kind) {
        case JobKind::Mcs:
            r.from = radio.mcs ? QString::number(*radio.mcs) : QString();
            break;
        case JobKind::Power:
            r.from = radio.power ? QString::number(*radio.power) + QStringLiteral(" dBm") : QString();
            break;
        case JobKind::Frequency:
            r.from = radio.frequency ? frequencyText(*radio.frequency) : QString();
            break;
        }

        // The checks run in this order, so a PASSIVE radio that is also disconnected shows
        // "PASSIVE".
        if (radio.state == DeviceState::PASSIVE) {
            r.outcome = JobOutcome::Skipped;
            r.detail = QStringLiteral("PASSIVE");
        } else if (!radio.connected) {
            r.outcome = JobOutcome::Skipped;
            r.detail = QStringLiteral("not connected");
        } else if (jobTarget.kind == JobKind::Frequency) {
            // validateFrequency returns the frequency as this radio names it, which matches later
            // compares read-backs against; no value means the radio does not offer it.
            const auto wanted = validateFrequency(radio.supported, rowTarget(row).frequency);
            if (!wanted) {
                r.outcome = JobOutcome::Skipped;
                r.detail = QStringLiteral("band, channel or bandwidth not offered");
            } else {
                progress[row].wanted = *wanted;
            }
        }
        // Skipped rows start in Done so start, the base wait and the pending count all pass them
        // by.
        if (r.outcome == JobOutcome::Skipped) {
            progress[row].phase = Phase::Done;
            ++tally.skipped;
            continue;
        }
        ++tally.pending;
        // Frequency changes of the others follow the base device, so it changes last.
        if (jobTarget.kind == JobKind::Frequency && radio.isBase)
            baseRow = row;
    }
    // Only non-skipped rows other than the base are awaited; othersUnanswered counts them, and
    // clear brings it down to zero.
    if (baseRow) {
        for (std::size_t row = 0; row < jobRows.size(); ++row) {
            if (static_cast<int>(row) == *baseRow || progress[row].phase == Phase::Done)
                continue;
            progress[row].clearance = Clearance::Awaited;
            ++othersUnanswered;
        }
    }
}

// The row's own target when it was given one of the job's kind, else the job's.
const JobTarget &BulkJob::rowTarget(int row) const
{
    const auto it = ownTargets.constFind(row);
    return it == ownTargets.cend() ? jobTarget : *it;
}

// An unknown host gets the job's target.
const JobTarget &BulkJob::targetFor(const QString &host) const
{
    const auto row = rowOf(host);
    return row ? rowTarget(*row) : jobTarget;
}

QString BulkJob::title() const
{
    // A title set with setTitle wins over the generated one.
    if (!customTitle.isEmpty())
        return customTitle;
    switch (jobTarget.kind) {
    case JobKind::Mcs:
        return QStringLiteral("MCS \u2192 ") + jobTarget.text();
    case JobKind::Power:
        return QStringLiteral("Power \u2192 ") + jobTarget.text();
    case JobKind::Frequency:
        return QStringLiteral("Frequency \u2192 ") + jobTarget.text();
    }
    return {};
}

std::optional<int> BulkJob::rowOf(const QString &host) const
{
    const auto it = index.constFind(host);
    return it == index.cend() ? std::nullopt : std::optional<int>(*it);
}

// The frequency kind leaves the switch and takes the final return, which also covers any value
// outside the enum.
RequestType BulkJob::setType() const
{
    switch (jobTarget.kind) {
    case JobKind::Mcs:
        return RequestType::MCS_SET;
    case JobKind::Power:
        return RequestType::POWER_SET;
    case JobKind::Frequency:
        break;
    }
    return RequestType::FREQUENCY_SET;
}

RequestType BulkJob::getType() const
{
    switch (jobTarget.kind) {
    case JobKind::Mcs:
        return RequestType::MCS_GET;
    case JobKind::Power:
        return RequestType::POWER_GET;
    case JobKind::Frequency:
        break;
    }
    return RequestType::FREQUENCY_GET;
}

// Counts of zero are left out: 3 rows with 2 applied and 1 skipped give "2 of 3 applied, 1
// skipped".
QString BulkJob::summary() const
{
    const Counts c = tally;
    const int total = static_cast<int>(jobRows.size());
    QStringList parts{QStringLiteral("%1 of %2 applied").arg(c.applied).arg(total)};
    const auto add = [&parts](int count, const QString &what) {
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(what);
    };
    add(c.unconfirmed, QStringLiteral("not confirmed"));
    add(c.unreachable, QStringLiteral("unreachable"));
    add(c.refused, QStringLiteral("refused"));
    add(c.notSent, QStringLiteral("not sent"));
    add(c.skipped, QStringLiteral("skipped"));
    add(c.pending, QStringLiteral("pending"));
    return parts.join(QStringLiteral(", "));
}

// Skipped rows do not count as failures, but at least one applied row is needed, and only once
// nothing is pending.
bool BulkJob::succeeded() const
{
    const Counts c = tally;
    return finished() && c.applied > 0 && c.refused + c.unreachable + c.unconfirmed + c.notSent == 0;
}

QStringList BulkJob::failedHosts() const
{
    QStringList hosts;
    for (const JobRow &row : jobRows)
        if (row.outcome == JobOutcome::Refused || row.outcome == JobOutcome::Unreachable ||
            row.outcome == JobOutcome::Unconfirmed || row.outcome == JobOutcome::NotSent)
            hosts << row.host;
    return hosts;
}

// Busy counts as awaiting the set, because the end of the request already running is what triggers
// this job's own set.
bool BulkJob::awaits(const QString &host, RequestType type) const
{
    const auto row = rowOf(host);
    if (!row)
        return false;
    const Phase phase = progress[*row].phase;
    return (type == setType() && (phase == Phase::Sent || phase == Phase::Busy)) ||
           (type == getType() && phase == Phase::ReadingBack);
}

// Sends every Idle row; the base device comes first in a frequency job's rows, so it is put on
// hold before any other set goes out.
std::vector<JobCommand> BulkJob::start()
{
    std::vector<JobCommand> commands;
    for (std::size_t row = 0; row < jobRows.size(); ++row) {
        if (progress[row].phase != Phase::Idle)
            continue;
        // With othersUnanswered already zero, every other row was skipped and the base device is
        // sent at once.
        if (baseRow && static_cast<int>(row) == *baseRow && othersUnanswered > 0) {
            progress[row].phase = Phase::Holding;
            jobRows[row].waiting = true;
            jobRows[row].detail = QStringLiteral("base device: waits for the others");
            changed(static_cast<int>(row));
            continue;
        }
        append(commands, send(static_cast<int>(row)));
    }
    return commands;
}

bool BulkJob::answerAwaited(const QString &host) const
{
    const auto row = rowOf(host);
    return row && progress[*row].clearance == Clearance::Awaited;
}

// Puts the row back to Idle and asks the runner for a set; the runner answers with setSent or
// setBusy.
std::vector<JobCommand> BulkJob::send(int row)
{
    progress[row].phase = Phase::Idle;
    return {JobCommand{JobCommand::Action::Set, jobRows[row].host, 0, 0}};
}

void BulkJob::setBusy(const QString &host)
{
    // Only an Idle row can become Busy, so a repeated report for a row already sent changes
    // nothing.
    if (const auto row = rowOf(host); row && progress[*row].phase == Phase::Idle) {
        progress[*row].phase = Phase::Busy;
        jobRows[*row].detail = QStringLiteral("waits for a change already running");
        changed(*row);
    }
}

// Ignored unless the row is Idle; each send takes a fresh token, kept in answerToken so a later
// deadline can still be matched once read-backs have moved token on.
std::vector<JobCommand> BulkJob::setSent(const QString &host)
{
    const auto row = rowOf(host);
    if (!row || progress[*row].phase != Phase::Idle)
        return {};
    Progress &p = progress[*row];
    p.phase = Phase::Sent;
    p.token = nextToken++;
    p.answerToken = p.token;
    // Clears waiting notes such as the Busy or base-device text once the set is really out.
    if (!jobRows[*row].detail.isEmpty()) {
        jobRows[*row].detail.clear();
        jobRows[*row].waiting = false;
        changed(*row);
    }
    // With the default timing the deadline fires 15000 ms after the send.
    return {JobCommand{JobCommand::Action::Deadline, host, timing.answerTimeoutMs, p.token}};
}

// Updates for unknown hosts, other request types or rows in another phase return nothing.
std::vector<JobCommand> BulkJob::update(const QString &host, RequestType type, const QVariantResult &result)
{
    const auto row = rowOf(host);
    if (!row)
        return {};
    const Phase phase = progress[*row].phase;
    if (type == setType()) {
        // The running request of the same type has ended, so this job's own set is sent now.
        if (phase == Phase::Busy)
            return send(*row);
        if (phase == Phase::Sent)
            return onSetAnswer(*row, result);
    } else if (type == getType() && phase == Phase::ReadingBack) {
        return onReadBack(*row, result);
    }
    return {};
}

// Records an awaited row's clearance once; rows not awaited and later calls are ignored. When the
// last awaited row is settled, the base device may go.
void BulkJob::clear(int row, bool tookIt, std::vector<JobCommand> &commands)
{
    Progress &p = progress[row];
    if (p.clearance != Clearance::Awaited)
        return;
    p.clearance = tookIt ? Clearance::Cleared : Clearance::Held;
    if (--othersUnanswered == 0)
        append(commands, baseMayGo());
}

// Sends the base device straight away when no awaited row was held; otherwise moves it to Asking
// and asks the runner to consult the operator.
std::vector<JobCommand> BulkJob::baseMayGo()
{
    if (!baseRow || progress[*baseRow].phase != Phase::Holding)
        return {};
    const bool anyHeld = std::any_of(progress.begin(), progress.end(),
                                     [](const Progress &p) { return p.clearance == Clearance::Held; });
    if (!anyHeld)
        return releaseBase();
    progress[*baseRow].phase = Phase::Asking;
    jobRows[*baseRow].detail = QStringLiteral("base device: waits for your answer");
    changed(*baseRow);
    return {JobCommand{JobCommand::Action::AskBase, jobRows[*baseRow].host, 0, 0}};
}

// Accepts the base device from Holding or Asking only, so a second release sends nothing.
std::vector<JobCommand> BulkJob::releaseBase()
{
    if (!baseRow || (progress[*baseRow].phase != Phase::Holding && progress[*baseRow].phase != Phase::Asking))
        return {};
    jobRows[*baseRow].waiting = false;
    jobRows[*baseRow].detail.clear();
    changed(*baseRow);
    return send(*baseRow);
}

namespace {

// Shows "name (host)" when a name is known, else the host alone.
QString radioName(const JobRow &row)
{
    return row.name.isEmpty() ? row.host : QStringLiteral("%1 (%2)").arg(escapedText(row.name), row.host);
}

} // namespace

// Lists at most kNamed held radios: with 11 held, 8 lines are named and "• and 3 more" ends the
// list.
std::optional<BaseQuestion> BulkJob::baseQuestion() const
{
    if (!baseRow || progress[*baseRow].phase != Phase::Asking)
        return std::nullopt;
    constexpr int kNamed = 8; // a long list is summed up: the dialog must fit the screen
    QStringList lines;
    int held = 0;
    for (std::size_t row = 0; row < jobRows.size(); ++row) {
        if (progress[row].clearance != Clearance::Held)
            continue;
        if (++held > kNamed)
            continue;
        const JobRow &r = jobRows[row];
        // A held row still Pending has lost its answer and is still reading back.
        const QString state = r.outcome == JobOutcome::Pending ? QStringLiteral("no answer yet") : outcomeText(r.outcome);
        lines << QStringLiteral("• %1: %2%3")
                     .arg(radioName(r), state, r.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.detail));
    }
    if (held > kNamed)
        lines << QStringLiteral("• and %1 more").arg(held - kNamed);
    const JobRow &base = jobRows[*baseRow];
    BaseQuestion question;
    question.title = QStringLiteral("Switch the base device?");
    question.text =
        QStringLiteral("%1 of the radios did not confirm the change to %2:\n%3\n\n"
                       "If the base device %4 switches now, they stay on their old frequency and lose "
                       "their link through it until each is changed by hand. If it does not, the base stays "
                       "on %5 and the radios that did switch cannot reach it until it follows.\n\n"
                       "Switch the base device anyway?")
            .arg(held == 1 ? QStringLiteral("One") : QString::number(held), rowTarget(*baseRow).text(),
                 lines.join(QLatin1Char('\n')), radioName(base),
                 base.from.isEmpty() ? QStringLiteral("its frequency") : base.from);
    question.acceptLabel = QStringLiteral("Switch base device");
    return question;
}

// Declining finishes the base device as NotSent; finish's clear has no effect on it, since the
// base device is never awaited.
std::vector<JobCommand> BulkJob::decideBase(bool switchAnyway)
{
    if (!baseRow || progress[*baseRow].phase != Phase::Asking)
        return {};
    if (switchAnyway)
        return releaseBase();
    int held = 0;
    for (const Progress &p : progress)
        held += p.clearance == Clearance::Held ? 1 : 0;
    return finish(*baseRow, JobOutcome::NotSent,
                  QStringLiteral("kept on its frequency: %1 did not confirm the change")
                      .arg(held == 1 ? QStringLiteral("1 radio") : QStringLiteral("%1 radios").arg(held)));
}

// Failures finish the row at once, except an unreachable-type error on a row the base device waits
// for: that one goes on to reading back.
std::vector<JobCommand> BulkJob::onSetAnswer(int row, const QVariantResult &result)
{
    std::vector<JobCommand> commands;
    Progress &p = progress[row];
    const bool lostAnswer = !result && failureOutcome(result.error()) == JobOutcome::Unreachable;
    if (!result && !(lostAnswer && p.clearance == Clearance::Awaited)) {
        append(commands, finish(row, failureOutcome(result.error()), errorMessage(result.error())));
        return commands;
    }
    p.phase = Phase::ReadingBack;
    // This path skips clear, so the row stays awaited until a read-back finishes it or its answer
    // deadline holds it.
    if (!result) {
        // The radio may have taken the change and moved its link before the answer got out:
        // what it reads decides.
        p.pollsLeft = timing.frequency.polls - 1;
        return scheduleReadBack(row, timing.frequency.intervalMs());
    }
    if (jobTarget.kind == JobKind::Frequency) {
        // Frequency changes take time, so read-backs are spaced by the schedule's interval; with
        // polls of N there are N reads at most.
        p.pollsLeft = timing.frequency.polls - 1;
        append(commands, scheduleReadBack(row, timing.frequency.intervalMs()));
    } else {
        // With the default of 2, one read-back follows at once and one retry after valueRetryMs if
        // it still differs.
        p.pollsLeft = timing.valueReadBacks - 1;
        append(commands, scheduleReadBack(row, 3));
    }
    // An answered set counts as taken for the base device's wait, before any read-back confirms
    // it.
    clear(row, true, commands);
    return commands;
}

// Each scheduled read-back takes a fresh token, so wantsReadBack turns down earlier ones still in
// flight.
std::vector<JobCommand> BulkJob::scheduleReadBack(int row, int delayMs)
{
    Progress &p = progress[row];
    p.token = nextToken++;
    return {JobCommand{JobCommand::Action::Get, jobRows[row].host, delayMs, p.token}};
}

// A matching read finishes the row as Applied; otherwise the row polls again until pollsLeft runs
// out.
std::vector<JobCommand> BulkJob::onReadBack(int row, const QVariantResult &result)
{
    Progress &p = progress[row];
    if (result && matches(row, *result))
        return finish(row, JobOutcome::Applied, QString());
    if (result) {
        p.readSomething = true;
        p.lastRead = valueText(*result);
    }
    if (p.pollsLeft > 0) {
        --p.pollsLeft;
        return scheduleReadBack(row, jobTarget.kind == JobKind::Frequency ? timing.frequency.intervalMs()
                                                                          : timing.valueRetryMs);
    }
    // Any successful read that differed ends Unconfirmed with the last value read.
    if (p.readSomething)
        return finish(row, JobOutcome::Unconfirmed, QStringLiteral("reads ") + p.lastRead);
    // A frequency change is sent without waiting for the radio; only the read-back can tell
    // that the radio was never there.
    if (jobTarget.kind == JobKind::Frequency)
        return finish(row, failureOutcome(result.error()), errorMessage(result.error()));
    return finish(row, JobOutcome::Unconfirmed, QStringLiteral("read-back failed: ") + errorMessage(result.error()));
}

// A deadline is acted on only when the row is still Sent with the same token; otherwise it is
// stale.
std::vector<JobCommand> BulkJob::deadline(const QString &host, quint64 token)
{
    const auto row = rowOf(host);
    if (!row)
        return {};
    Progress &p = progress[*row];
    if (p.phase != Phase::Sent || p.token != token) {
        // Still reading back after a lost answer: the base device waits no longer for it.
        std::vector<JobCommand> commands;
        // A row that lost its answer and is still reading back is held once its answer deadline
        // passes, so the base device stops waiting for it.
        if (p.clearance == Clearance::Awaited && p.answerToken == token)
            clear(*row, false, commands);
        return commands;
    }
    // With the default timing the detail reads "no answer within 15 s".
    return finish(*row, JobOutcome::Unreachable,
                  QStringLiteral("no answer within %1 s").arg(double(timing.answerTimeoutMs) / 1000.0));
}

bool BulkJob::wantsReadBack(const QString &host, quint64 token) const
{
    const auto row = rowOf(host);
    return row && progress[*row].phase == Phase::ReadingBack && progress[*row].token == token;
}

std::vector<JobCommand> BulkJob::readBackUnavailable(const QString &host)
{
    const auto row = rowOf(host);
    if (!row || progress[*row].phase != Phase::ReadingBack)
        return {};
    return finish(*row, JobOutcome::Unconfirmed, QStringLiteral("accepted; no station to read the value from"));
}

// Ends a row: moves one count from pending to the outcome's count and settles its clearance, which
// counts as taken only when the outcome is Applied.
std::vector<JobCommand> BulkJob::finish(int row, JobOutcome outcome, const QString &detail)
{
    std::vector<JobCommand> commands;
    progress[row].phase = Phase::Done;
    JobRow &r = jobRows[row];
    r.outcome = outcome;
    r.detail = detail;
    r.waiting = false;
    --tally.pending;
    switch (outcome) {
    case JobOutcome::Applied:
        ++tally.applied;
        break;
    case JobOutcome::Refused:
        ++tally.refused;
        break;
    case JobOutcome::Unreachable:
        ++tally.unreachable;
        break;
    case JobOutcome::Unconfirmed:
        ++tally.unconfirmed;
        break;
    case JobOutcome::Skipped:
        ++tally.skipped;
        break;
    case JobOutcome::NotSent:
        ++tally.notSent;
        break;
    case JobOutcome::Pending:
        // Pending adds back the one just taken away, leaving the tally as it was.
        ++tally.pending;
        break;
    }
    changed(row);
    clear(row, outcome == JobOutcome::Applied, commands);
    return commands;
}

// Frequency reads are compared with the validated form of the target; if none was stored, no read
// matches.
bool BulkJob::matches(int row, const QVariant &value) const
{
    if (jobTarget.kind == JobKind::Frequency)
        return value.canConvert<Velkor::Frequency>() && progress[row].wanted &&
               sameFrequency(*progress[row].wanted, value.value<Velkor::Frequency>());
    const JobTarget &target = rowTarget(row);
    // A target value that is not a number never matches.
    if (target.value.isEmpty())
        return true; // the radio chose; whatever it reads is its choice
    bool ok = false;
    const int wanted = target.value.toInt(&ok);
    return ok && value.canConvert<int>() && value.toInt() == wanted;
}

// Formats a differing read for the row's detail, in the same units as the job's target.
QString BulkJob::valueText(const QVariant &value) const
{
    switch (jobTarget.kind) {
    case JobKind::Mcs:
        return QString::number(value.toInt());
    case JobKind::Power:
        return QString::number(value.toInt()) + QStringLiteral(" dBm");
    case JobKind::Frequency:
        break;
    }
    return frequencyText(value.value<Velkor::Frequency>());
}

// changedMark keeps each row in changedRows once until the next takeChangedRows.
void BulkJob::changed(int row)
{
    if (changedMark[row])
        return;
    changedMark[row] = 1;
    changedRows.push_back(row);
}

// Swapping hands over the list and leaves it empty; the marks are reset so later changes are
// recorded again.
std::vector<int> BulkJob::takeChangedRows()
{
    std::vector<int> out;
    out.swap(changedRows);
    for (int row : out)
        changedMark[row] = 0;
    return out;
}

} // namespace VelkorGUI
