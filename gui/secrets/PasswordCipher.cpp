/*
 * Seals and opens radio passwords with AES-256-GCM through OpenSSL's EVP interface. seal draws a
 * fresh nonce, feeds the host in as associated data and then the UTF-8 password, and stores the
 * prefix followed by the base64 of nonce, ciphertext and tag. open splits that layout apart again
 * and leaves the verdict to the tag check. Both return nothing useful unless the key is exactly
 * kKeyBytes long, and each call builds its own cipher context, so calls share nothing but the key.
 */
#include "PasswordCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace VelkorGUI {

namespace {

const QString kPrefix = QStringLiteral("enc:v1:");

// Deleter for the unique_ptr, so the context is freed on every early return out of the long init
// chains below.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// OpenSSL takes unsigned char pointers, and these helpers keep the cast in one place.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Writes go into the array's own buffer, so the array must already have its final size before this
// pointer is used.
unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

} // namespace

PasswordCipher::PasswordCipher(QByteArray key) : key(std::move(key))
{
}

bool PasswordCipher::isSealed(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

QString PasswordCipher::prefix()
{
    return kPrefix;
}

QByteArray PasswordCipher::newKey()
{
    QByteArray fresh(kKeyBytes, '\0');
    // RAND_bytes returns 1 only on success; anything else yields an empty key, which isValid then
    // rejects.
    if (RAND_bytes(bytes(fresh), static_cast<int>(fresh.size())) != 1)
        return {};
    return fresh;
}

QString PasswordCipher::seal(const QString &password, const QString &host) const
{
    if (!isValid())
        return {};
    const QByteArray plain = password.toUtf8();
    const QByteArray associated = host.toUtf8();
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(bytes(nonce), static_cast<int>(nonce.size())) != 1)
        return {};
    Context context(EVP_CIPHER_CTX_new());
    // GCM keeps the ciphertext the same length as the plaintext, so this buffer needs no room
    // beyond the password itself.
    QByteArray sealed(plain.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    int length = 0;
    int finalLength = 0;
    // The order is required: the cipher is chosen first, the nonce length set before key and nonce
    // go in, the associated data passed with a null output before the plaintext, and the tag read
    // only after Final.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associated), static_cast<int>(associated.size())) !=
            1 ||
        EVP_EncryptUpdate(context.get(), bytes(sealed), &length, bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), bytes(sealed) + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1)
        return {};
    // Example: a 5-byte password gives 12 + 5 + 16 = 33 bytes, which base64 turns into 44
    // characters after the prefix.
    return kPrefix + QString::fromLatin1((nonce + sealed + tag).toBase64());
}

std::expected<QString, QString> PasswordCipher::open(const QString &stored, const QString &host) const
{
    if (!isSealed(stored))
        return std::unexpected(QStringLiteral("the stored password is not in the sealed form"));
    if (!isValid())
        return std::unexpected(QStringLiteral("no key to open the stored password"));
    // AbortOnBase64DecodingErrors makes stray characters a failure instead of letting them be
    // skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &data = *decoded;
    // 28 bytes is the shortest possible value: a nonce and a tag around an empty password.
    if (!decoded || data.size() < kNonceBytes + kTagBytes)
        return std::unexpected(QStringLiteral("the stored password is damaged"));
    const QByteArray nonce = data.first(kNonceBytes);
    QByteArray tag = data.last(kTagBytes);
    // The ciphertext is whatever lies between nonce and tag; a 33-byte value leaves 5 bytes.
    const QByteArray sealed = data.mid(kNonceBytes, data.size() - kNonceBytes - kTagBytes);
    const QByteArray associated = host.toUtf8();
    Context context(EVP_CIPHER_CTX_new());
    QByteArray plain(sealed.size(), '\0');
    int length = 0;
    int finalLength = 0;
    // The expected tag must be handed over before Final, which checks against it; the associated
    // data again comes before the ciphertext.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associated), static_cast<int>(associated.size())) !=
            1 ||
        EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(sealed), static_cast<int>(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1)
        return std::unexpected(QStringLiteral("the stored password could not be opened"));
    // The tag decides: a value sealed under another key, for another host, or changed in any byte.
    if (EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &finalLength) != 1)
        return std::unexpected(
            QStringLiteral("the stored password does not open with this keyring's key (another key, or damaged)"));
    // The plaintext is cut to the bytes actually written by Update and Final.
    plain.truncate(length + finalLength);
    return QString::fromUtf8(plain);
}

} // namespace VelkorGUI
