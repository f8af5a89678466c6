#include "RadioUpgradeTask.h"

#include <Velkor/Velkor.h>

namespace VelkorGUI {

namespace {

bool transportFailure(const Velkor::Error &error)
{
    return error.kind == Velkor::ErrorKind::Network || error.kind == Velkor::ErrorKind::Timeout;
}

QString text(const Velkor::Error &error)
{
    return errorMessage(error);
}

// A failure of a call made before the upgrade started: the radio is either out of
// reach for now (tried again later) or refused.
RadioResult failed(const Velkor::Error &error, const std::atomic<bool> &stop, const QString &during)
{
    if (stop.load())
        return {RadioResult::Kind::Interrupted, QStringLiteral("interrupted"), {}};
    if (transportFailure(error))
        return {RadioResult::Kind::Unreachable, during + QStringLiteral(": ") + text(error), {}};
    return {RadioResult::Kind::Refused, during + QStringLiteral(": ") + text(error), {}};
}

} // namespace

RadioResult runRadioUpgrade(const RadioUpgradeJob &job,
                            const std::function<void(RadioStage stage, qint64 bytes)> &progress)
{
    const std::atomic<bool> &stop = *job.stop;
    Velkor::Velkor radio(job.access.host.toStdString(), true);
    radio.setPinnedKey(job.access.pinnedKey.toStdString());
    radio.setStopFlag(job.stop.get());
    Velkor::FirmwareCalls calls(radio, job.commands);
    calls.setStopFlag(job.stop.get());

    if (job.kind == RadioStart::Kind::Upgrade) {
        if (auto login = radio.authenticate(job.access.username.toStdString(), job.access.password.toStdString());
            !login)
            return failed(login.error(), stop, QStringLiteral("log-in"));

        const std::string path = calls.remotePath(job.imageName);
        // A checksum that differs after the upload is worth one more upload.
        for (int attempt = 1;; ++attempt) {
            progress(RadioStage::Uploading, 0);
            if (auto sent = calls.upload(path, *job.image, [&](std::size_t bytes) {
                    progress(RadioStage::Uploading, static_cast<qint64>(bytes));
                });
                !sent)
                return failed(sent.error(), stop, QStringLiteral("upload"));
            progress(RadioStage::Checking, static_cast<qint64>(job.image->size()));
            const auto sum = calls.remoteMd5(path);
            if (!sum)
                return failed(sum.error(), stop, QStringLiteral("checksum"));
            if (*sum == job.imageMd5)
                break;
            if (attempt == 2)
                return {RadioResult::Kind::Refused,
                        QStringLiteral("the upload arrived damaged twice (MD5 %1 on the radio, %2 here)")
                            .arg(QString::fromStdString(Velkor::radioMessage(*sum)),
                                 QString::fromStdString(job.imageMd5)),
                        {}};
        }

        progress(RadioStage::Testing, static_cast<qint64>(job.image->size()));
        if (auto tested = calls.testImage(path); !tested)
            return failed(tested.error(), stop, QStringLiteral("image test"));

        progress(RadioStage::Upgrading, static_cast<qint64>(job.image->size()));
        if (auto started = calls.startUpgrade(path); !started)
            return failed(started.error(), stop, QStringLiteral("upgrade"));
    } else {
        // Resumed: the upgrade was started in an earlier run; only its outcome is left.
        // Without a session of before, the wait is for a log-in that works.
        calls.setCredentials(job.access.username.toStdString(), job.access.password.toStdString());
        progress(RadioStage::Upgrading, static_cast<qint64>(job.image ? job.image->size() : 0));
    }

    const auto firmware = calls.waitUntilBack(std::chrono::milliseconds(job.timing.backWithinMs),
                                              std::chrono::milliseconds(job.timing.pollMs));
    if (!firmware) {
        if (stop.load())
            return {RadioResult::Kind::Interrupted, QStringLiteral("interrupted while it upgrades"), {}};
        if (firmware.error().kind == Velkor::ErrorKind::Timeout)
            return {RadioResult::Kind::NotBack, text(firmware.error()), {}};
        return {RadioResult::Kind::Upgraded, QStringLiteral("back, but: ") + text(firmware.error()), {}};
    }
    progress(RadioStage::Back, 0);
    if (job.kind == RadioStart::Kind::AwaitReturn && firmware->release.version != job.expectedVersion) {
        // The program may have closed just before the upgrade call went out: then the image
        // is still in the temporary folder, which a restart would have emptied.
        const auto sum = calls.remoteMd5(calls.remotePath(job.imageName));
        if (sum && *sum == job.imageMd5)
            return {RadioResult::Kind::NotStarted, QStringLiteral("its upgrade had not started; starts again"), {}};
    }
    return {RadioResult::Kind::Upgraded, {}, QString::fromStdString(Velkor::radioMessage(firmware->release.version))};
}

} // namespace VelkorGUI
