#pragma once

#include "FrequencyReadBack.h"

#include <RadioTypes.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace VelkorGUI {

enum class JobKind { Mcs, Power, Frequency };

// NotSent: held back on purpose (the base device, when radios that follow it did not take the change).
enum class JobOutcome { Pending, Applied, Refused, Unreachable, Skipped, Unconfirmed, NotSent };

QString outcomeText(JobOutcome outcome);

struct JobTarget {
    JobKind kind = JobKind::Mcs;
    QString value;               // MCS or power as typed; empty asks the radio to choose
    Velkor::Frequency frequency; // frequency jobs: band, channel and bandwidth

    QString text() const;
};

// One radio as the job found it: what decides whether it takes part, and the value
// the job is about to change, as last read.
struct JobRadio {
    QString host;
    QString name;
    DeviceState state = DeviceState::ACTIVE;
    bool connected = false;
    bool isBase = false;
    SupportedFrequenciesVec supported;
    std::optional<int> mcs;
    std::optional<int> power;
    std::optional<Velkor::Frequency> frequency;
    // A value of this radio's own instead of the job's (an undo puts each radio back to its
    // own); of the job's kind.
    std::optional<JobTarget> own;

    static JobRadio from(const RadioInfo &info, bool connected);
};

struct JobTiming {
    // A set unanswered this long counts as unreachable (the client gives up after 7 s at most,
    // but a busy radio's calls wait in line behind each other).
    int answerTimeoutMs = 15000;
    // MCS and power take effect at once: read back right away, and once more if it still differs.
    int valueReadBacks = 2;
    int valueRetryMs = 500;
    ReadBackSchedule frequency;
};

struct JobRow {
    QString host;
    QString name;
    QString from; // the value as last read before the job; empty when never read
    JobOutcome outcome = JobOutcome::Pending;
    QString detail; // why it is not applied, or what the radio reads
    bool isBase = false;
    bool waiting = false; // held back until the other radios have answered
};

// Whether the base device is sent its change though some radios did not take theirs.
struct BaseQuestion {
    QString title;
    QString text;
    QString acceptLabel;
};

// What the job asks its runner to do.
struct JobCommand {
    // AskBase: the base device waits for the operator (see baseQuestion and decideBase).
    enum class Action { Set, Get, Deadline, AskBase };
    Action action = Action::Set;
    QString host;
    int delayMs = 0;
    quint64 token = 0;

    friend bool operator==(const JobCommand &, const JobCommand &) = default;
};

// One change of many radios: which radios take part, what each answered and read
// back, and what is still to be done. Holds no timers and sends nothing: it is fed the
// service's updates and returns the requests it wants made. Each event costs the rows
// it concerns only.
class BulkJob {
public:
    struct Counts {
        int applied = 0;
        int refused = 0;
        int unreachable = 0;
        int skipped = 0;
        int unconfirmed = 0;
        int notSent = 0;
        int pending = 0;
    };

    BulkJob(int id, JobTarget target, const std::vector<JobRadio> &radios, JobTiming timing = {},
            QDateTime startedAt = QDateTime::currentDateTime());

    int id() const { return jobId; }
    const JobTarget &target() const { return jobTarget; }
    // The value this radio is set to: its own, or the job's.
    const JobTarget &targetFor(const QString &host) const;
    // Whether the radios were given values of their own.
    bool perRadio() const { return !ownTargets.empty(); }
    QString title() const; // "MCS → 7", or the title given
    void setTitle(const QString &title) { customTitle = title; }
    QDateTime startedAt() const { return started; }
    const std::vector<JobRow> &rows() const { return jobRows; }
    std::optional<int> rowOf(const QString &host) const;
    RequestType setType() const;
    RequestType getType() const;

    bool finished() const { return counts().pending == 0; }
    Counts counts() const { return tally; }
    // Whether the job is a success to report: something applied and nothing failed. A job in
    // which no radio took the change (all skipped, say) is not.
    bool succeeded() const;
    // "47 of 50 applied, 2 unreachable, 1 refused"
    QString summary() const;
    // The radios a retry goes to: refused, unreachable, not confirmed and not sent.
    QStringList failedHosts() const;
    // Whether an update of this type for this radio is one the job is waiting for.
    bool awaits(const QString &host, RequestType type) const;

    std::vector<JobCommand> start();
    // Whether the radio's set must come with its answer: the base device waits for it.
    bool answerAwaited(const QString &host) const;
    // The runner found a request of the set's type already running for the radio: the job's
    // own is sent when that one has ended.
    void setBusy(const QString &host);
    // The set goes out now; the answer is awaited until the deadline returned.
    std::vector<JobCommand> setSent(const QString &host);
    std::vector<JobCommand> update(const QString &host, RequestType type, const QVariantResult &result);
    std::vector<JobCommand> deadline(const QString &host, quint64 token);
    // Whether a scheduled read-back is still wanted.
    bool wantsReadBack(const QString &host, quint64 token) const;
    // The read-back could not be started (for the MCS: the radio has no station to read it from).
    std::vector<JobCommand> readBackUnavailable(const QString &host);

    // Asked while the base device waits for the operator: which radios hold it and what a switch does to them.
    std::optional<BaseQuestion> baseQuestion() const;
    // The operator's answer; the base device is sent its change only on `switchAnyway`.
    std::vector<JobCommand> decideBase(bool switchAnyway);

    // Rows changed since the last call, each once.
    std::vector<int> takeChangedRows();

private:
    enum class Phase { Idle, Holding, Asking, Busy, Sent, ReadingBack, Done };
    // Whether a radio the base device waits for took the change: it answered its set, or a
    // read-back shows the new frequency (Cleared); or it was refused, or did neither within the
    // answer timeout (Held).
    enum class Clearance { None, Awaited, Cleared, Held };
    struct Progress {
        Phase phase = Phase::Idle;
        quint64 token = 0;
        int pollsLeft = 0;
        bool readSomething = false;
        Clearance clearance = Clearance::None;
        quint64 answerToken = 0; // the deadline of the set's answer
        QString lastRead;
        std::optional<Velkor::Frequency> wanted; // frequency jobs: as the radio names the band
    };

    std::vector<JobCommand> send(int row);
    std::vector<JobCommand> onSetAnswer(int row, const QVariantResult &result);
    std::vector<JobCommand> onReadBack(int row, const QVariantResult &result);
    std::vector<JobCommand> scheduleReadBack(int row, int delayMs);
    std::vector<JobCommand> finish(int row, JobOutcome outcome, const QString &detail);
    std::vector<JobCommand> releaseBase();
    std::vector<JobCommand> baseMayGo();
    void clear(int row, bool tookIt, std::vector<JobCommand> &commands);
    bool matches(int row, const QVariant &value) const;
    QString valueText(const QVariant &value) const;
    void changed(int row);

    const JobTarget &rowTarget(int row) const;

    int jobId;
    JobTarget jobTarget;
    QHash<int, JobTarget> ownTargets; // by row
    QString customTitle;
    JobTiming timing;
    QDateTime started;
    std::vector<JobRow> jobRows;
    std::vector<Progress> progress;
    QHash<QString, int> index;
    std::vector<int> changedRows;
    std::vector<char> changedMark;
    Counts tally;
    int othersUnanswered = 0; // rows whose clearance is still awaited
    std::optional<int> baseRow;
    quint64 nextToken = 1;
};

QString frequencyText(const Velkor::Frequency &frequency);

} // namespace VelkorGUI
