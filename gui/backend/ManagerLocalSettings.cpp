// Settings kept on this machine only: name, icon, ACTIVE/PASSIVE state, base device.
#include "Manager.h"

#include "LogCategories.h"
#include "RadioThread.h"
#include "UpdatePayload.h"

#include <QDebug>

namespace VelkorGUI {

using Velkor::ErrorKind;

// Returns the record, or nullptr for an unknown host. With `report` set, the failure is also
// announced as a radioInfoUpdated error of that type, so the view hears of it.
RadioInfo *Manager::localSettingTarget(const QString &host, std::optional<RequestType> report)
{
    qCDebug(lcMgrTrc) << host;
    if (RadioInfo *info = record(host))
        return info;
    qCWarning(lcMgr).noquote() << QStringLiteral("Host ") + host + QStringLiteral(" does not exist");
    if (report)
        emit radioInfoUpdated(host, *report, backendError(ErrorKind::Invalid, QStringLiteral("Host does not exist")));
    return nullptr;
}

void Manager::setNameRequest(const QString &host, const QString &name)
{
    RadioInfo *info = localSettingTarget(host, RequestType::NAME_SET);
    if (!info)
        return;
    info->name = name;
    emit saveRadioName(host, name);
    qCInfo(lcMgr) << "Name set - Host:" << host << "- Name:" << name;
    emit radioInfoUpdated(host, RequestType::NAME_SET, makeUpdatePayload<RequestType::NAME_SET>(name));
}

void Manager::setIconRequest(const QString &host, const QString &iconPath)
{
    // No report type is passed: an icon change announces nothing, neither its failure nor its
    // success.
    RadioInfo *info = localSettingTarget(host, std::nullopt);
    if (!info)
        return;
    info->iconPath = iconPath;
    emit saveRadioIcon(host, iconPath);
}

void Manager::clearBase(RadioInfo *info)
{
    const QString host = info->host; // the record may be gone after the first emit
    // The caller must pass a live record. Clearing saves false and announces BASE_DEVICE_SET with
    // false.
    info->isBase = false;
    emit saveBaseDevice(host, false);
    emit radioInfoUpdated(host, RequestType::BASE_DEVICE_SET, makeUpdatePayload<RequestType::BASE_DEVICE_SET>(false));
}

void Manager::setStateRequest(const QString &host, DeviceState state)
{
    RadioInfo *info = localSettingTarget(host, RequestType::STATE_SET);
    if (!info)
        return;
    info->state = state;
    emit saveRadioState(host, state);
    // Fetched again because saveRadioState listeners may have removed the radio. A radio moved to
    // PASSIVE loses its base role, since only an ACTIVE radio may be base. STATE_SET is announced
    // even if the record is gone.
    if (info = record(host); info && state == DeviceState::PASSIVE && info->isBase)
        clearBase(info);
    qCDebug(lcMgrTrc) << "Emitting radioInfoUpdated STATE_SET - Host:" << host;
    emit radioInfoUpdated(host, RequestType::STATE_SET, makeUpdatePayload<RequestType::STATE_SET>(state));
}

void Manager::setBaseDeviceRequest(const QString &host)
{
    RadioInfo *info = localSettingTarget(host, RequestType::BASE_DEVICE_SET);
    if (!info)
        return;
    if (info->state != DeviceState::ACTIVE) {
        qCWarning(lcMgr).noquote() << QStringLiteral("Cannot set base device: host ") + host +
                                          QStringLiteral(" is not ACTIVE");
        emit radioInfoUpdated(host, RequestType::BASE_DEVICE_SET,
                              backendError(ErrorKind::Invalid, QStringLiteral("Base device must be ACTIVE")));
        return;
    }
    // A request for the current base toggles it off, which leaves no base at all.
    if (info->isBase) {
        clearBase(info);
        return;
    }
    // Clearing emits, and listeners may add or remove radios: walk a snapshot of the hosts.
    for (const QString &otherHost : hosts())
        if (RadioInfo *other = record(otherHost); other && other->isBase)
            clearBase(other);
    // Fetched again because clearBase listeners may have removed this radio; if so, no base is
    // set.
    info = record(host);
    if (!info)
        return;
    info->isBase = true;
    emit saveBaseDevice(host, true);
    qCInfo(lcMgr) << "Base device set - Host:" << host;
    emit radioInfoUpdated(host, RequestType::BASE_DEVICE_SET, makeUpdatePayload<RequestType::BASE_DEVICE_SET>(true));
}

} // namespace VelkorGUI
