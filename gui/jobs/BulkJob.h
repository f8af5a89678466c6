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

enum class JobOutcome { Pending, Applied, Refused, Unreachable, Skipped, Unconfirmed };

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

// What the job asks its runner to do.
struct JobCommand {
    enum class Action { Set, Get, Deadline };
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
        int pending = 0;
    };

    BulkJob(int id, JobTarget target, const std::vector<JobRadio> &radios, JobTiming timing = {},
            QDateTime startedAt = QDateTime::currentDateTime());

    int id() const { return jobId; }
    const JobTarget &target() const { return jobTarget; }
    QString title() const; // "MCS → 7"
    QDateTime startedAt() const { return started; }
    const std::vector<JobRow> &rows() const { return jobRows; }
    std::optional<int> rowOf(const QString &host) const;
    RequestType setType() const;
    RequestType getType() const;

    bool finished() const { return counts().pending == 0; }
    Counts counts() const { return tally; }
    // "47 of 50 applied, 2 unreachable, 1 refused"
    QString summary() const;
    // The radios a retry goes to: refused, unreachable and not confirmed.
    QStringList failedHosts() const;
    // Whether an update of this type for this radio is one the job is waiting for.
    bool awaits(const QString &host, RequestType type) const;

    std::vector<JobCommand> start();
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

    // Rows changed since the last call, each once.
    std::vector<int> takeChangedRows();

private:
    enum class Phase { Idle, Holding, Busy, Sent, ReadingBack, Done };
    struct Progress {
        Phase phase = Phase::Idle;
        quint64 token = 0;
        int pollsLeft = 0;
        bool readSomething = false;
        bool mustAnswer = false; // the base device waits for this row's answer
        QString lastRead;
        std::optional<Velkor::Frequency> wanted; // frequency jobs: as the radio names the band
    };

    std::vector<JobCommand> send(int row);
    std::vector<JobCommand> onSetAnswer(int row, const QVariantResult &result);
    std::vector<JobCommand> onReadBack(int row, const QVariantResult &result);
    std::vector<JobCommand> scheduleReadBack(int row, int delayMs);
    std::vector<JobCommand> finish(int row, JobOutcome outcome, const QString &detail);
    std::vector<JobCommand> releaseBase();
    bool matches(int row, const QVariant &value) const;
    QString valueText(const QVariant &value) const;
    void changed(int row);
    void answered(int row, std::vector<JobCommand> &commands);

    int jobId;
    JobTarget jobTarget;
    JobTiming timing;
    QDateTime started;
    std::vector<JobRow> jobRows;
    std::vector<Progress> progress;
    QHash<QString, int> index;
    std::vector<int> changedRows;
    std::vector<char> changedMark;
    Counts tally;
    int othersUnanswered = 0; // rows still to answer before the base device may be sent to
    std::optional<int> baseRow;
    quint64 nextToken = 1;
};

QString frequencyText(const Velkor::Frequency &frequency);

} // namespace VelkorGUI
