/*
 * Builds the two Network errors that refuse a connection over a radio's key, and recognises them
 * again. Both builders use the codes that isPeerKeyRefusal matches, so each error they make counts
 * as a refusal. The messages tell the user that nothing was sent and where to trust the key.
 */
#include "PeerTrust.h"

#include <Velkor/Velkor.h>

namespace VelkorGUI {

// Only the Network kind counts, so the same code under any other error kind is not a refusal.
bool isPeerKeyRefusal(const Velkor::Error &error)
{
    return error.kind == Velkor::ErrorKind::Network &&
           (error.code == Velkor::kPeerKeyMismatch || error.code == kPeerKeyNotTrusted);
}

Velkor::Error peerKeyChangedError(const QString &trusted, const QString &presented)
{
    // An empty presented key is shown as "an unknown key", so the message never has an empty slot
    // after "presented".
    const QString now = presented.isEmpty() ? QStringLiteral("an unknown key") : presented;
    return {Velkor::ErrorKind::Network, Velkor::kPeerKeyMismatch,
            QStringLiteral("The radio's key has changed: trusted %1, presented %2. Nothing was sent to it. "
                           "Accept the new key in the radio's column only if the radio's certificate was replaced.")
                .arg(trusted, now)
                .toStdString()};
}

Velkor::Error peerKeyNotTrustedError(const QString &presented)
{
    return {Velkor::ErrorKind::Network, kPeerKeyNotTrusted,
            QStringLiteral("The radio presents the key %1, which is not trusted yet. Nothing was sent to it. "
                           "Trust it in the radio's column.")
                .arg(presented)
                .toStdString()};
}

} // namespace VelkorGUI
