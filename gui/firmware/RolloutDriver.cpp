/*
 * Drives one rollout plan at a time on the GUI thread. Calling start stores the plan and the
 * image; pump then asks the plan which radios may start and launches runRadioUpgrade for each on a
 * worker pool. Progress and results are queued back to onProgress and onResult, which update the
 * plan, log the change and call pump again. The stops map holds a stop flag per radio under way.
 * After each change the plan and image path are saved as JSON through a writer pool with a single
 * thread, so writes land in order; the file is removed when the rollout finishes or ends.
 */
#include "RolloutDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

namespace VelkorGUI {

namespace {

qint64 nowMs()
{
    // A monotonic clock in milliseconds, the same one used for the plan's start and retry times.
    return QDeadlineTimer::current().deadline();
}

// A state file is the plan and a path: anything much larger was not written by us.
constexpr qint64 kMaxStateBytes = 16 * 1024 * 1024;

} // namespace

const QLoggingCategory &lcFirmware()
{
    static const QLoggingCategory category("velkor.gui.firmware");
    return category;
}

// Returns nothing for a file that is too large, unreadable or not a JSON object, for a plan that
// does not parse, or when the image path is missing.
std::optional<SavedRollout> loadSavedRollout(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxStateBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxStateBytes));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto plan = RolloutPlan::fromJson(object.value(QStringLiteral("plan")).toObject());
    const QString imagePath = object.value(QStringLiteral("imagePath")).toString();
    if (!plan || imagePath.isEmpty())
        return std::nullopt;
    return SavedRollout{imagePath, std::move(*plan)};
}

RolloutDriver::RolloutDriver(AccessLookup access, QString stateFile, QObject *parent)
    : QObject(parent), access(std::move(access)), statePath(std::move(stateFile)), retryTimer(new QTimer(this))
{
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &RolloutDriver::pump);
    // A radio waiting to come back holds a thread while it waits, not an upload slot.
    workers.setMaxThreadCount(64);
    // A single writer thread keeps saves and removals in the order they were queued.
    writer.setMaxThreadCount(1);
}

// The stop flags are raised before the wait so running jobs can end early; the wait on the writer
// lets the last save or removal land.
RolloutDriver::~RolloutDriver()
{
    for (auto &[host, stop] : stops)
        stop->store(true);
    workers.waitForDone();
    writer.waitForDone();
}

bool RolloutDriver::start(RolloutPlan plan, FirmwareImage image)
{
    // Refuses while a rollout is under way, when the image's MD5 is not the plan's, or when the
    // image has no bytes.
    if (current || plan.imageMd5() != image.md5 || !image.bytes)
        return false;
    current = std::move(plan);
    loadedImage = std::move(image);
    reportedFinish = false;
    const RolloutPlan &p = *current;
    log(QStringLiteral("Firmware rollout of %1 (version %2) on %3 radios: canary %4, %5 waves")
            .arg(escapedText(loadedImage->name), escapedText(p.expectedVersion()))
            .arg(p.rows().size())
            .arg(p.options().canary.isEmpty() ? QStringLiteral("none") : p.options().canary)
            .arg(p.waveCount()));
    emit rolloutStarted();
    afterChange(true);
    pump();
    return true;
}

bool RolloutDriver::busy(const QString &host) const
{
    // A radio counts as busy while a job runs for it or while the plan holds it.
    return stops.contains(host) || (current && current->busy(host));
}

void RolloutDriver::continueRollout()
{
    // Acts only while paused, for any kind of pause.
    if (!current || current->pause() == RolloutPlan::Pause::None)
        return;
    log(QStringLiteral("Firmware rollout continued"));
    current->continueRollout();
    afterChange(true);
    pump();
}

void RolloutDriver::pause()
{
    if (!current || current->pause() != RolloutPlan::Pause::None)
        return;
    current->pauseByUser();
    log(QStringLiteral("Firmware rollout paused: the radios under way finish, no other starts"));
    afterChange(true);
}

bool RolloutDriver::end()
{
    if (!current)
        return false;
    // Refuses while any radio is upgrading or coming back. Otherwise it raises every stop flag,
    // drops the plan and the image, and removes the state file on the writer thread.
    for (const RolloutRow &row : current->rows())
        if (row.stage == RadioStage::Upgrading || row.stage == RadioStage::Back)
            return false;
    for (auto &[host, stop] : stops)
        stop->store(true);
    log(QStringLiteral("Firmware rollout ended: %1").arg(current->summary()));
    current.reset();
    loadedImage.reset();
    retryTimer->stop();
    writer.start([path = statePath] { QFile::remove(path); });
    emit rolloutEnded();
    return true;
}

void RolloutDriver::flush()
{
    writer.waitForDone();
}

void RolloutDriver::pump()
{
    if (!current)
        return;
    for (const RadioStart &start : current->startable(nowMs()))
        launch(start);
    // The timer is armed only when not paused, for the next retry clamped to 0 to 24 hours. A
    // retry 5000 ms ahead waits 5000 ms; one already due fires at once.
    if (const auto retryAt = current->nextRetryAt(); retryAt && current->pause() == RolloutPlan::Pause::None)
        retryTimer->start(static_cast<int>(std::clamp<qint64>(*retryAt - nowMs(), 0, 24 * 3600 * 1000)));
    else
        retryTimer->stop();
    afterChange(true);
}

void RolloutDriver::launch(const RadioStart &start)
{
    const auto found = access ? access(start.host) : std::nullopt;
    // With no lookup, or a host it does not know, the row finishes as unreachable at once and no
    // thread is used.
    if (!found) {
        // Not in the library: removed, or not loaded yet when a saved rollout resumes.
        current->finish(start.host, {RadioResult::Kind::Unreachable, QStringLiteral("not in the library"), {}},
                        nowMs());
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The flag is registered before the job starts, so busy() and the destructor see the radio as
    // under way.
    stops[start.host] = stop;
    RadioUpgradeJob job;
    job.access = *found;
    job.kind = start.kind;
    job.image = loadedImage->bytes;
    // Ours, in the radio's temporary folder: never a name another program uses there.
    job.imageName = "quillmast-" + loadedImage->name.toStdString();
    job.imageMd5 = loadedImage->md5.toStdString();
    job.expectedVersion = current->expectedVersion().toStdString();
    job.commands = commands;
    job.timing = timing;
    job.stop = stop;
    if (start.kind == RadioStart::Kind::AwaitReturn)
        log(QStringLiteral("%1: waiting for it to come back from the upgrade started before").arg(start.host));
    const QString host = start.host;
    // Runs on a worker thread; only plain values come back, queued to the GUI thread.
    workers.start([this, job = std::move(job), host] {
        const RadioResult result = runRadioUpgrade(job, [this, host](RadioStage stage, qint64 bytes) {
            QMetaObject::invokeMethod(
                this, [this, host, stage, bytes] { onProgress(host, stage, bytes); }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(this, [this, host, result] { onResult(host, result); }, Qt::QueuedConnection);
    });
}

void RolloutDriver::onProgress(const QString &host, RadioStage stage, qint64 bytes)
{
    if (!current)
        return;
    const auto row = current->rowOf(host);
    if (!row)
        return;
    // Comparing the stage before and after means that byte counts alone only emit rows, while a
    // stage change also logs and saves.
    const RadioStage before = current->rows()[*row].stage;
    current->progress(host, stage, bytes);
    const bool stageChanged = before != current->rows()[*row].stage;
    if (stageChanged && (stage == RadioStage::Testing || stage == RadioStage::Upgrading))
        log(QStringLiteral("%1: %2").arg(host, stageText(stage)));
    afterChange(stageChanged);
}

void RolloutDriver::onResult(const QString &host, const RadioResult &result)
{
    // The flag is erased first, so the radio counts as idle even when the rollout ended before its
    // result arrived.
    stops.erase(host);
    if (!current || !current->rowOf(host))
        return;
    const RolloutPlan::Pause pausedBefore = current->pause();
    current->finish(host, result, nowMs());
    const RolloutRow &row = current->rows()[*current->rowOf(host)];
    const QString line = QStringLiteral("%1: %2 - %3").arg(host, stageText(row.stage), row.detail);
    log(line, isFailure(row.stage));
    if (row.stage == RadioStage::Applied)
        emit radioUpgraded(host);
    // Logged only when a pause has just begun; the pause after the canary is info, any other pause
    // a warning.
    if (current->pause() != pausedBefore && current->pause() != RolloutPlan::Pause::None)
        log(current->pauseText(), current->pause() != RolloutPlan::Pause::AfterCanary);
    pump();
}

void RolloutDriver::afterChange(bool saveNow)
{
    if (!current)
        return;
    if (auto rows = current->takeChangedRows(); !rows.empty())
        emit rowsChanged(rows);
    if (saveNow) {
        emit stateChanged();
        save();
    }
    // Fires once, and only after every job has returned. save() runs before this within the same
    // call, so the file removal is queued after the last save.
    if (current->finished() && stops.empty() && !reportedFinish) {
        reportedFinish = true;
        log(QStringLiteral("Firmware rollout finished: %1").arg(current->summary()));
        writer.start([path = statePath] { QFile::remove(path); });
        emit rolloutFinished();
    }
}

void RolloutDriver::save()
{
    // Nothing is saved after the finish, so a later change cannot recreate the removed file.
    if (!current || reportedFinish || statePath.isEmpty())
        return;
    const QByteArray data =
        QJsonDocument(QJsonObject{{QStringLiteral("imagePath"), loadedImage ? loadedImage->path : QString()},
                                  {QStringLiteral("plan"), current->toJson()}})
            .toJson(QJsonDocument::Compact);
    // On the writer thread, one write after the other; the newest lands last.
    writer.start([path = statePath, data] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file is replaced only on commit, so a failed write leaves the previous state file as
        // it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            qCWarning(lcFirmware).noquote() << QStringLiteral("Rollout state not saved to %1: %2")
                                                     .arg(path, file.errorString());
    });
}

void RolloutDriver::log(const QString &line, bool warning)
{
    // Each line goes both to the firmware log category and out through logLine.
    if (warning)
        qCWarning(lcFirmware).noquote() << line;
    else
        qCInfo(lcFirmware).noquote() << line;
    emit logLine(line);
}

} // namespace VelkorGUI
