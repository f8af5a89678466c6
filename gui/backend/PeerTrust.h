#pragma once

#include <Velkor/Error.h>

#include <QString>

namespace VelkorGUI {

// The code of the Network error for a radio whose first key waits for the user's
// trust (the setting to ask before trusting a new radio). A changed key carries
// Velkor::kPeerKeyMismatch. In both cases nothing was sent to the radio.
inline constexpr int kPeerKeyNotTrusted = -90;

// A connection refused over the radio's key, which the user may settle by trusting it.
bool isPeerKeyRefusal(const Velkor::Error &error);

// `presented` is empty when the radio could not be asked for its key again.
Velkor::Error peerKeyChangedError(const QString &trusted, const QString &presented);
Velkor::Error peerKeyNotTrustedError(const QString &presented);

} // namespace VelkorGUI
