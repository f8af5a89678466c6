// The radios' public keys: what each worker requires, what it learned or was refused.
#include "Manager.h"

#include "LogCategories.h"
#include "RadioThread.h"

#include <QDebug>

namespace VelkorGUI {

void Manager::queueConnect(const QString &host, const RadioInfo &info)
{
    if (info.passwordLocked()) {
        // Logging in with a guess could lock the account on the radio: the user enters the password.
        const QString text = QStringLiteral("The stored password could not be opened (%1); open the radio to enter it")
                                 .arg(info.passwordProblem);
        QMetaObject::invokeMethod(
            this,
            [this, host, text] {
                establishConnectionResult(host, backendError(Velkor::ErrorKind::Authentication, text));
            },
            Qt::QueuedConnection);
        return;
    }
    RadioThread *thread = radioThreadOrCreate(host);
    // Both run in this order on the radio's thread.
    thread->queue(&Worker::doSetTrust, host, info.pinnedKey, askBeforeTrust);
    thread->queue(&Worker::doAddVelkor, host, info.username, info.password);
}

void Manager::enterPasswordRequest(const QString &host, const QString &password)
{
    qCDebug(lcMgrTrc) << host;
    RadioInfo *info = record(host);
    if (!info)
        return;
    info->password = password;
    info->sealedPassword.clear();
    info->passwordProblem.clear();
    info->passwordToStore = true;
    if (info->state != DeviceState::ACTIVE)
        return;
    // A radio with a sealed password never got a worker: this is its first log-in.
    establishConnectionRequest(host);
}

void Manager::setAskBeforeTrust(bool ask)
{
    askBeforeTrust = ask;
}

void Manager::peerKeyLearned(const QString &host, QString key)
{
    RadioInfo *info = record(host);
    if (!info)
        return;
    info->pinnedKey = key;
    info->offeredKey.clear();
    emit saveRadioPeerKey(host, key);
}

void Manager::peerKeyRefused(const QString &host, QString presentedKey)
{
    if (RadioInfo *info = record(host))
        info->offeredKey = presentedKey;
}

void Manager::acceptPeerKeyRequest(const QString &host, const QString &presentedKey)
{
    qCDebug(lcMgrTrc) << host;
    const QString key = presentedKey; // the caller may hand in the record's own offered key, cleared below
    RadioInfo *info = record(host);
    if (!info || key.isEmpty())
        return;
    qCInfo(lcMgr) << "Radio key accepted by the user - Host:" << host << "- Key:" << key;
    info->pinnedKey = key;
    info->offeredKey.clear();
    emit saveRadioPeerKey(host, key);
    info = record(host);
    if (!info)
        return;
    if (RadioThread *thread = radioThread(host))
        thread->queue(&Worker::doSetTrust, host, key, askBeforeTrust);
    if (info->state != DeviceState::ACTIVE)
        return;
    if (hasWorker(host))
        refreshConnectionRequest(host);
    else
        establishConnectionRequest(host);
}

} // namespace VelkorGUI
