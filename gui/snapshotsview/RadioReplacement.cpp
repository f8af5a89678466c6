/*
 * Replaces a radio in the library by one at a new IPv4 address, carrying over its entry, history,
 * snapshots and settings. replace checks the request and copies the old entry, then the work goes
 * on as a chain of callbacks: list the old host's snapshots and keep the first, move history and
 * snapshots to the new host, remove the old entry and add the new one, wait for the new radio to
 * connect, then apply the kept snapshot. Each waiting stage hangs its connections and timer on
 * `step`, so deleting it cancels that stage. `running` allows one replacement at a time, and fail
 * or applySettings ends it with finished.
 */
#include "RadioReplacement.h"

#include "SnapshotActions.h"

#include <History.h>
#include <Manager.h>
#include <Service.h>

#include <QHostAddress>
#include <QTimer>

namespace VelkorGUI {

namespace {

// An IPv4 address, with a port where the library keeps one.
bool plausibleHost(const QString &host)
{
    const QString address = host.section(QLatin1Char(':'), 0, 0);
    const QString port = host.section(QLatin1Char(':'), 1);
    bool portOk = true;
    if (host.count(QLatin1Char(':')) > 1)
        return false;
    if (!port.isEmpty()) {
        const int number = port.toInt(&portOk);
        portOk = portOk && number > 0 && number < 65536;
    }
    QHostAddress parsed;
    return portOk && parsed.setAddress(address) && parsed.protocol() == QAbstractSocket::IPv4Protocol &&
           address.count(QLatin1Char('.')) == 3;
}

} // namespace

RadioReplacement::RadioReplacement(Service *service, SnapshotActions *actions, History *history, QObject *parent)
    : QObject(parent), service(service), actions(actions), history(history)
{
}

std::expected<void, QString> RadioReplacement::replace(const QString &oldHost, const QString &newHost)
{
    // Every refusal below returns before anything changes; on success the call returns at once and
    // the outcome comes through progress and finished.
    if (running)
        return std::unexpected(QStringLiteral("A radio is being replaced already."));
    Manager *manager = service->radioManager();
    const auto old = manager->getRadioInfo(oldHost);
    if (!old)
        return std::unexpected(QStringLiteral("%1 is not in the library.").arg(oldHost));
    const QString target = newHost.trimmed();
    if (!plausibleHost(target))
        return std::unexpected(QStringLiteral("\"%1\" is not an IPv4 address.").arg(escapedText(target)));
    if (manager->getRadioInfo(target))
        return std::unexpected(QStringLiteral("%1 is in the library already.").arg(target));
    const RadioInfo &radio = **old;
    // The old entry is copied now because it is removed later; the state is kept as an int.
    entry = {radio.name.value_or(QString()), radio.iconPath.value_or(QString()), radio.username, radio.password,
             static_cast<int>(radio.state), radio.isBase};
    from = oldHost;
    to = target;
    // Clears the snapshot kept by an earlier replacement, so it can never be applied to this one.
    last.reset();
    running = true;
    emit progress(QStringLiteral("Replacing %1 with %2\u2026").arg(from, to));
    // A list error is ignored; with no snapshot kept, the run ends in applySettings with a message
    // after the swap.
    actions->archive()->list(from, [this](const std::vector<SettingsSnapshot> &snapshots, const QString &) {
        if (!snapshots.empty())
            last = snapshots.front();
        moveHistory();
    });
    return {};
}

void RadioReplacement::moveHistory()
{
    // The history and the snapshots move first, so removing the old address deletes nothing of them.
    auto remaining = std::make_shared<int>(history ? 2 : 1);
    auto problems = std::make_shared<QStringList>();
    const auto oneDone = [this, remaining, problems](const QString &error) {
        if (!error.isEmpty())
            *problems << error;
        if (--*remaining > 0)
            return;
        if (!problems->isEmpty()) {
            fail(QStringLiteral("The history could not be moved: ") + problems->join(QStringLiteral("; ")));
            return;
        }
        swapEntries();
    };
    // Deleting the previous step drops its connections before new ones are made.
    delete step;
    step = new QObject(this);
    if (history) {
        connect(history, &History::radioRenamed, step,
                [this, oneDone](const QString &f, const QString &t, const QString &error) {
                    // Only the rename of this pair counts; other renames reported by the history
                    // are ignored.
                    if (f == from && t == to)
                        oneDone(error);
                });
        history->renameRadio(from, to);
    }
    actions->archive()->renameHost(from, to, oneDone);
}

void RadioReplacement::swapEntries()
{
    delete step;
    step = new QObject(this);
    // Connected before removeRadio is called, so an answer sent at once is still caught.
    connect(service, &Service::radioRemoved, step, [this](const QString &host, const VoidResult &result) {
        if (host != from)
            return;
        if (!result) {
            fail(QStringLiteral("%1 could not be removed: %2").arg(from, errorMessage(result.error())));
            return;
        }
        // The new entry is built from the copy taken in replace; the base role is given only after
        // it connects.
        auto *info = new RadioInfo;
        info->host = to;
        if (!entry.name.isEmpty())
            info->name = entry.name;
        if (!entry.iconPath.isEmpty())
            info->iconPath = entry.iconPath;
        info->username = entry.username;
        info->password = entry.password;
        info->state = static_cast<DeviceState>(entry.state);
        service->addRadio(info);
        awaitConnection();
    });
    service->removeRadio(from);
}

void RadioReplacement::awaitConnection()
{
    delete step;
    step = new QObject(this);
    emit progress(QStringLiteral("Waiting for %1 to connect\u2026").arg(to));
    // Ready means connected, frequencies known, a current frequency present and no requests still
    // in progress.
    const auto ready = [this] {
        const auto info = service->radioManager()->getRadioInfo(to);
        return info && (*info)->connectionStatus == Status::SUCCESS && !(*info)->supportedFrequencies.empty() &&
               (*info)->frequency.has_value() && (*info)->requestsInProgress.isEmpty();
    };
    const auto check = [this, ready] {
        // Once a check has gone ahead it clears step, so checks queued after it, or after fail,
        // return here.
        if (!step || !ready())
            return; // not yet, or a check queued before the first one went ahead
        delete step;
        step = nullptr;
        if (entry.isBase)
            service->setBaseDevice(to);
        applySettings();
    };
    connect(service, &Service::radioAdded, step, [this](const QString &host, const RadioInfoResult &result) {
        if (host == to && !result)
            fail(QStringLiteral("%1 could not be added: %2").arg(to, errorMessage(result.error())));
    });
    connect(service, &Service::radioInfoUpdated, step, [this, check](const QString &host) {
        if (host == to)
            QMetaObject::invokeMethod(this, check, Qt::QueuedConnection); // after the manager has stored it
    });
    // The timer belongs to the step, so it stops when the step is deleted.
    auto *timer = new QTimer(step);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("%1 took its old entry's place, but did not connect: its settings were not applied.").arg(to));
    });
    timer->start(connectTimeoutMs);
    // An entry that is not ACTIVE ends here: the step is deleted so nothing waits, and the run
    // fails with a note to activate the radio and restore its snapshot.
    if (static_cast<DeviceState>(entry.state) != DeviceState::ACTIVE) {
        delete step;
        step = nullptr;
        fail(QStringLiteral("%1 took its old entry's place in PASSIVE: move it to ACTIVE and restore its snapshot.").arg(to));
    }
}

void RadioReplacement::applySettings()
{
    if (!last) {
        fail(QStringLiteral("%1 took its old entry's place; %2 had no snapshot to apply.").arg(to, from));
        return;
    }
    emit progress(QStringLiteral("Applying the settings of %1 to %2\u2026").arg(from, to));
    // Applies to the new host alone; finished carries an empty error and the first plan, or a
    // default plan when there is none.
    actions->applySnapshot(*last, {to}, QStringLiteral("Replace"), [this](const std::vector<ApplyPlan> &plans) {
        running = false;
        emit finished(from, to, QString(), plans.empty() ? ApplyPlan{} : plans.front());
    });
}

void RadioReplacement::fail(const QString &error)
{
    // The step goes first so nothing of the current stage fires later; when the run has already
    // ended, no second finished is sent.
    delete step;
    step = nullptr;
    if (!running)
        return;
    running = false;
    emit finished(from, to, error, {});
}

} // namespace VelkorGUI
