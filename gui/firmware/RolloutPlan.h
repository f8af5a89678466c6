#pragma once

#include <RadioTypes.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace VelkorGUI {

// Where one radio stands in a rollout. The first six are on the way; the rest are
// where it ended.
enum class RadioStage {
    Pending,
    Uploading,
    Checking, // the radio's checksum of the upload against ours
    Testing,  // sysupgrade's own test of the image
    Upgrading,
    Back, // answering again; its version is being read
    Applied,
    Refused,
    Unreachable,
    NotConfirmed,
    Skipped,
};

QString stageText(RadioStage stage);
bool isFinal(RadioStage stage);
bool isFailure(RadioStage stage);

// A radio as the rollout found it when it was planned.
struct RolloutRadio {
    QString host;
    QString name;
    DeviceState state = DeviceState::ACTIVE;
    bool connected = false;
    bool isBase = false;
    QString version; // the firmware it reported last; empty when unknown

    static RolloutRadio from(const RadioInfo &info, bool connected);
};

struct RolloutOptions {
    QString canary;          // empty: the first station that is connected
    int wavePercent = 10;    // of the radios after the canary, per wave
    int failuresAllowed = 0; // more than this many failed radios pause the rollout (0: the first does)
    int parallelUploads = 3;
    int retryFirstMs = 30'000; // an unreachable radio is tried again after this, doubling each time
    int retryMaxMs = 600'000;
    int attempts = 6; // tries before an unreachable radio counts as failed

    friend bool operator==(const RolloutOptions &, const RolloutOptions &) = default;
};

struct RolloutRow {
    QString host;
    QString name;
    bool isBase = false;
    int wave = -1; // 0 is the canary; -1 takes no part
    RadioStage stage = RadioStage::Pending;
    QString detail;
    QString versionBefore;
    QString versionAfter;
    qint64 bytesSent = 0;
    int attempts = 0;
    qint64 retryAtMs = 0; // monotonic; not kept across runs of the program
};

// What the rollout asks its driver to start on a radio.
struct RadioStart {
    enum class Kind { Upgrade, AwaitReturn };
    QString host;
    Kind kind = Kind::Upgrade;

    friend bool operator==(const RadioStart &, const RadioStart &) = default;
};

// How one radio's attempt ended, as its driver saw it.
struct RadioResult {
    // NotStarted: a radio awaited after a restart of the program still holds the image
    // and runs the old firmware: the upgrade had not begun.
    enum class Kind { Upgraded, Refused, Unreachable, NotBack, Interrupted, NotStarted };
    Kind kind = Kind::Upgraded;
    QString detail;
    QString version; // read back after the upgrade
};

// A firmware rollout over many radios: the order (a canary, then waves of the other
// stations, each base device after them), the stage of each radio, and when to pause.
// Holds no timers and runs nothing: it is told what happened and says what may start.
class RolloutPlan {
public:
    enum class Pause { None, AfterCanary, Failures, NotBack, ByUser };

    RolloutPlan(QString imageName, QString imageMd5, qint64 imageBytes, QString expectedVersion,
                const std::vector<RolloutRadio> &radios, RolloutOptions options = {});

    const QString &imageName() const { return image; }
    const QString &imageMd5() const { return md5; }
    qint64 imageBytes() const { return bytes; }
    const QString &expectedVersion() const { return expected; }
    const RolloutOptions &options() const { return opts; }
    void setParallelUploads(int count) { opts.parallelUploads = std::max(1, count); }

    const std::vector<RolloutRow> &rows() const { return planRows; }
    std::optional<int> rowOf(const QString &host) const;
    int waveCount() const { return waves; }
    int currentWave() const { return wave; }
    Pause pause() const { return paused; }
    QString pauseText() const;
    bool finished() const;
    bool busy(const QString &host) const; // something was started on it and has not ended
    // "12 of 20 applied, 1 refused, 2 skipped, 5 pending"
    QString summary() const;

    // The radios that may start now (`nowMs` monotonic); each is marked started.
    std::vector<RadioStart> startable(qint64 nowMs);
    // The earliest monotonic time a pending retry falls due; nothing when none waits.
    std::optional<qint64> nextRetryAt() const;

    void progress(const QString &host, RadioStage stage, qint64 bytesSent = 0);
    void finish(const QString &host, const RadioResult &result, qint64 nowMs);
    void continueRollout();
    void pauseByUser();

    // Rows changed since the last call, each once.
    std::vector<int> takeChangedRows();

    // Kept on disk so a rollout resumes at the next start. A radio caught mid-upload
    // starts again; one caught in its upgrade is awaited.
    QJsonObject toJson() const;
    static std::optional<RolloutPlan> fromJson(const QJsonObject &object);

private:
    RolloutPlan() = default;
    void changed(int row);
    void advanceWave();
    bool settled(int row) const;
    int failures() const;

    QString image;
    QString md5;
    qint64 bytes = 0;
    QString expected;
    RolloutOptions opts;
    std::vector<RolloutRow> planRows;
    int waves = 0;
    int wave = 0;
    Pause paused = Pause::None;
    int failuresBaseline = 0; // failures the user has already seen and continued past
    std::vector<char> running;
    std::vector<int> changedRows;
    std::vector<char> changedMark;
};

} // namespace VelkorGUI
