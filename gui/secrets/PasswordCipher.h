#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace VelkorGUI {

// Seals a radio's password for the settings file under one 256-bit key: AES-256-GCM
// with a fresh 96-bit nonce per value and the radio's host as associated data, so a
// value moved to another radio's entry (or another host) does not open. The stored text
// is "enc:v1:" followed by the base64 of nonce, ciphertext and tag. Any thread.
class PasswordCipher {
public:
    static constexpr qsizetype kKeyBytes = 32;
    static constexpr qsizetype kNonceBytes = 12;
    static constexpr qsizetype kTagBytes = 16;

    // A key of another size gives a cipher that seals nothing and opens nothing.
    explicit PasswordCipher(QByteArray key);

    bool isValid() const { return key.size() == kKeyBytes; }

    // Whether a stored value is in the sealed form (of any version this program knows).
    static bool isSealed(const QString &stored);
    static QString prefix();

    // A fresh random key of kKeyBytes; empty when the system has no randomness to give.
    static QByteArray newKey();

    // The stored form of `password` for the radio `host`; empty when sealing failed.
    QString seal(const QString &password, const QString &host) const;
    // The password of a sealed value; an error in plain words when the value is damaged,
    // was sealed under another key or for another host.
    std::expected<QString, QString> open(const QString &stored, const QString &host) const;

private:
    QByteArray key;
};

} // namespace VelkorGUI
