// Which public key each radio must present: learned at the first successful contact,
// required on every connection after it.
#include "Worker.h"

#include "LogCategories.h"
#include "PeerTrust.h"

#include <QDebug>

namespace VelkorGUI {

void Worker::doSetTrust(const QString &host, const QString &pinnedKey, bool askFirst)
{
    qCDebug(lcMgrTrc) << host;
    trustedKey = pinnedKey;
    askBeforeTrust = askFirst;
    if (client)
        client->setPinnedKey(trustedKey.toStdString());
}

VoidResult Worker::connectTrusted(const QString &host, Velkor::Velkor &radio, const std::function<VoidResult()> &call)
{
    QString learned;
    if (radio.pinnedKey().empty()) {
        // Learned before the log-in and pinned for it, so the password goes to the key that was seen.
        const auto presented = radio.presentedKey();
        if (!presented)
            return std::unexpected(presented.error());
        learned = QString::fromStdString(*presented);
        if (askBeforeTrust) {
            qCWarning(lcMgr) << "New radio key waits for the user's trust - Host:" << host << "- Key:" << learned;
            emit peerKeyRefused(host, learned);
            return std::unexpected(peerKeyNotTrustedError(learned));
        }
        radio.setPinnedKey(*presented);
    }

    VoidResult result = call();
    if (!result && result.error().kind == Velkor::ErrorKind::Network &&
        result.error().code == Velkor::kPeerKeyMismatch) {
        const QString trusted = QString::fromStdString(radio.pinnedKey());
        const auto presented = radio.presentedKey();
        const QString now = presented ? QString::fromStdString(*presented) : QString();
        qCWarning(lcMgr) << "Radio key changed, nothing sent - Host:" << host << "- Trusted:" << trusted
                         << "- Presented:" << now;
        if (!now.isEmpty() && now != trusted)
            emit peerKeyRefused(host, now);
        return std::unexpected(peerKeyChangedError(trusted, now));
    }
    if (learned.isEmpty())
        return result;
    if (result) {
        trustedKey = learned;
        qCInfo(lcMgr) << "Radio key trusted at first contact - Host:" << host << "- Key:" << learned;
        emit peerKeyLearned(host, learned);
    } else {
        // Only a contact that succeeded is trusted.
        radio.setPinnedKey(trustedKey.toStdString());
    }
    return result;
}

} // namespace VelkorGUI
