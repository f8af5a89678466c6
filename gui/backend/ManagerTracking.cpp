// Request tracking: the checks every radio request passes, and its start and resolution.
#include "Manager.h"

#include "LogCategories.h"
#include "RadioThread.h"
#include "UpdatePayload.h"

#include <QDebug>

namespace VelkorGUI {

using Velkor::ErrorKind;

// At most one request of each type runs per radio. A duplicate gets an Invalid error that is
// returned but not emitted. The entry lasts until resolveRequest removes it. Example: a POWER_GET
// started 90 s ago logs "in progress for 90 seconds" and still refuses the new one.
VoidResult Manager::trackRequest(RadioInfo *info, RequestType type)
{
    const QString name = requestTypeToString(type);
    qCDebug(lcMgrTrc) << "Host: " << info->host << " - Type: " << name;
    if (const auto it = info->requestsInProgress.constFind(type); it != info->requestsInProgress.constEnd()) {
        const qint64 age = it->startedAt.secsTo(QDateTime::currentDateTime());
        if (age > 60)
            qCWarning(lcMgr).noquote() << name + QStringLiteral(" request for host ") + info->host +
                                              QStringLiteral(" has been in progress for ") + QString::number(age) +
                                              QStringLiteral(" seconds. The request may be stuck.");
        return backendError(ErrorKind::Invalid,
                            name + QStringLiteral(" request already in progress for host ") + info->host);
    }
    // The entry is inserted before requestStarted is emitted. Listeners then see the request in
    // progress, and a nested request of the same type from them is refused.
    info->requestsInProgress.insert(type, RequestData{QDateTime::currentDateTime(), Status::IN_PROGRESS, QDateTime()});
    qCDebug(lcMgrTrc) << "Emitting requestStarted - Host:" << info->host << "- Type:" << name;
    emit requestStarted(info->host, type);
    return {};
}

// `status` only feeds the log. An unknown host returns getRadioInfo's error, and a type not in
// progress returns an Invalid error.
VoidResult Manager::resolveRequest(const QString &host, RequestType type, Status status)
{
    const QString name = requestTypeToString(type);
    qCDebug(lcMgrTrc) << "Host: " << host << " - Type: " << name;
    const auto info = getRadioInfo(host);
    if (!info)
        return std::unexpected(info.error());
    if ((*info)->requestsInProgress.remove(type) > 0) {
        qCInfo(lcMgr) << "Request resolved - Host:" << host << "- Type:" << name
                      << "- Status:" << (status == Status::SUCCESS ? "SUCCESS" : "FAILURE");
        return {};
    }
    return backendError(ErrorKind::Invalid, name + QStringLiteral(" could not be found in progress - Host: ") + host);
}

void Manager::resolveOrWarn(const QString &host, RequestType type, bool success)
{
    if (auto resolved = resolveRequest(host, type, success ? Status::SUCCESS : Status::FAILURE); !resolved)
        qCWarning(lcMgr).noquote() << errorMessage(resolved.error());
}

// The unknown-host error is both announced and returned, so callers need not report it again.
RadioInfoResult Manager::validateHost(const QString &host, RequestType type)
{
    if (RadioInfo *info = record(host))
        return info;
    const auto error =
        backendError(ErrorKind::Invalid, requestTypeToString(type) + QStringLiteral(" failed: unknown host ") + host);
    emit radioInfoUpdated(host, type, error);
    return error;
}

// Succeeds only when the radio has a worker. Otherwise the error is always returned, even when a
// new connection is queued, so the caller's request is not tracked and must be asked for again.
VoidResult Manager::validateWorkerHost(RadioInfo *info, RequestType type)
{
    const QString host = info->host;
    if (hasWorker(host))
        return {};
    // A PASSIVE radio is contacted only once the user moves it to ACTIVE.
    if (info->state == DeviceState::PASSIVE) {
        const auto error = backendError(ErrorKind::Invalid, requestTypeToString(type) + QStringLiteral(" failed: ") +
                                                                host +
                                                                QStringLiteral(" is PASSIVE and not connected. "
                                                                               "Move it to ACTIVE to connect."));
        emit radioInfoUpdated(host, type, error);
        return error;
    }
    const auto error =
        backendError(ErrorKind::Invalid, requestTypeToString(type) +
                                             QStringLiteral(" failed. Radio connection never established to ") + host +
                                             QStringLiteral(" reattempting connection..."));
    emit radioInfoUpdated(host, type, error);
    // A listener may have removed the radio.
    info = record(host);
    if (!info)
        return error;
    // At most one connection attempt at a time: a second one would queue another log-in.
    if (info->requestsInProgress.contains(RequestType::ESTABLISH_CONNECTION)) {
        qCWarning(lcMgr) << "Already trying to establish connection to radio for " << host;
        return error;
    }
    radioThreadOrCreate(host)->queue(&Worker::doAddVelkor, host, info->username, info->password);
    if (auto tracked = trackRequest(info, RequestType::ESTABLISH_CONNECTION); !tracked)
        qCWarning(lcMgr).noquote() << errorMessage(tracked.error());
    return error;
}

// Checks the host, then the worker, then tracks. Failures from the first two are already
// announced. A duplicate from trackRequest is only returned.
RadioInfoResult Manager::validateAndTrackRequest(const QString &host, RequestType type)
{
    auto info = validateHost(host, type);
    if (!info)
        return info;
    if (auto worker = validateWorkerHost(*info, type); !worker)
        return std::unexpected(worker.error());
    if (auto tracked = trackRequest(*info, type); !tracked)
        return std::unexpected(tracked.error());
    return info;
}

// The request is resolved before the payload is emitted. A failed resolve is only logged, so the
// update is still announced.
void Manager::finishRequest(const QString &host, RequestType type, bool success, QVariantResult payload)
{
    resolveOrWarn(host, type, success);
    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated - Host:" << host << "- Type:" << requestTypeToString(type)
                      << "- Success:" << successText(success);
    emit radioInfoUpdated(host, type, std::move(payload));
}

} // namespace VelkorGUI
