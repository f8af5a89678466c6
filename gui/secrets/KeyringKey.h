#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class QTimer;

namespace VelkorGUI {

// What the one keyring call at start gave.
struct KeyringOutcome {
    enum class State {
        Ready,     // `key` holds the key (read, or made and stored just now)
        NoKeyring, // no Secret Service (or other keyring) on this desktop
        Locked,    // the keyring is there but refused (locked, access denied)
        NoAnswer,  // the keyring did not answer within the wait
        Failed,    // it answered with an error, or holds something that is not our key
    };
    State state = State::Failed;
    QByteArray key;
    QString detail; // the keyring's own words, for the log
};

// Fetches the key that seals the radio passwords from the system keyring (QtKeychain:
// Secret Service, or KWallet where that is the desktop's keyring), making and storing one
// the first time. One call per fetch, run on a keyring thread of its own, never on the
// caller's; `finished` arrives on the caller's thread exactly once, at the latest after
// the wait, so a keyring that never answers cannot hold anything up.
class KeyringKey : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultWaitMs = 5000;

    explicit KeyringKey(QObject *parent = nullptr);
    ~KeyringKey() override;

    // The keyring entry: service "Quillmast", this key.
    static QString entryName();

    // Whether programs of this process use the system keyring at all. Off unless switched
    // on (the desktop program does at start), so tests and tools never touch a user's keyring.
    static void setSystemKeyringEnabled(bool enabled);
    static bool systemKeyringEnabled();

    void fetch(int waitMs = kDefaultWaitMs);

signals:
    void finished(const VelkorGUI::KeyringOutcome &outcome);

private:
    void finish(const KeyringOutcome &outcome);

    QTimer *deadline;
    bool done = false;
    bool started = false;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::KeyringOutcome)
