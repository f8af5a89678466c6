/*
 * Turns the radio library into one versioned JSON file and back, and plans what an import would
 * change. write lays the members kept from an earlier read down first and then sets the known
 * ones, sealing each password with a PasswordCipher whose key comes from PBKDF2 over the
 * passphrase and a fresh salt stored under "kdf". read checks size, JSON syntax, format and
 * version, derives the same key again from the stored salt and iteration count, and then checks
 * radio after radio, refusing the whole file at the first bad one. planImport compares the file's
 * radios with the library by host and changes neither.
 */
#include "LibraryFile.h"

#include <PasswordCipher.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace VelkorGUI {

namespace {

const QString kFormat = QStringLiteral("quillmast-library");
// Used for new files; read accepts any count from 1000 to 10,000,000, so files written with other
// counts still open.
constexpr int kIterations = 200'000;
constexpr int kSaltBytes = 16;
constexpr int kMaxRadios = 100'000;

// Members read and written by name; any other top-level or radio member goes into `unknown` and is
// written back unchanged.
const QStringList kKnownTop{QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("exportedAt"),
                            QStringLiteral("kdf"), QStringLiteral("radios")};
const QStringList kKnownRadio{QStringLiteral("host"),  QStringLiteral("name"),     QStringLiteral("icon"),
                              QStringLiteral("state"), QStringLiteral("base"),     QStringLiteral("username"),
                              QStringLiteral("password"), QStringLiteral("snapshot")};

// Derives a kKeyBytes key with PBKDF2-HMAC-SHA256. On failure it returns empty, which makes the
// cipher invalid instead of sealing under a wrong key.
QByteArray keyFrom(const QString &passphrase, const QByteArray &salt, int iterations)
{
    QByteArray key(PasswordCipher::kKeyBytes, '\0');
    const QByteArray secret = passphrase.toUtf8();
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(key.size()),
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        return {};
    return key;
}

// Anything but ACTIVE is written as PASSIVE, which matches read, where every text other than
// "ACTIVE" becomes PASSIVE.
QString stateText(DeviceState state)
{
    return state == DeviceState::ACTIVE ? QStringLiteral("ACTIVE") : QStringLiteral("PASSIVE");
}

// An empty value shows as "(none)" in import differences, so a line reads "name: (none) → Mast"
// and not "name:  → Mast".
QString shown(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(none)") : escapedText(text);
}

} // namespace

std::expected<QByteArray, QString> LibraryFile::write(const QString &passphrase) const
{
    // Unknown members go in first, so the known keys inserted after them win any clash of names.
    QJsonObject top = unknown;
    top.insert(QStringLiteral("format"), kFormat);
    top.insert(QStringLiteral("version"), kVersion);
    // An unset export time becomes the current UTC time.
    top.insert(QStringLiteral("exportedAt"), (exportedAt.isValid() ? exportedAt : QDateTime::currentDateTimeUtc())
                                                 .toUTC()
                                                 .toString(Qt::ISODateWithMs));
    std::optional<PasswordCipher> cipher;
    // With an empty passphrase the file gets neither a kdf member nor any password members.
    if (!passphrase.isEmpty()) {
        QByteArray salt(kSaltBytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
            return std::unexpected(QStringLiteral("no randomness to seal the passwords with"));
        // One salt and one key serve the whole file; seal still draws a separate nonce for each
        // password.
        cipher.emplace(keyFrom(passphrase, salt, kIterations));
        if (!cipher->isValid())
            return std::unexpected(QStringLiteral("the passphrase could not be turned into a key"));
        top.insert(QStringLiteral("kdf"), QJsonObject{{QStringLiteral("name"), QStringLiteral("pbkdf2-sha256")},
                                                      {QStringLiteral("iterations"), kIterations},
                                                      {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())}});
    }
    QJsonArray list;
    for (const LibraryEntry &r : radios) {
        QJsonObject o = r.unknown;
        o.insert(QStringLiteral("host"), r.host);
        o.insert(QStringLiteral("name"), r.name);
        o.insert(QStringLiteral("icon"), r.iconPath);
        o.insert(QStringLiteral("state"), stateText(r.state));
        o.insert(QStringLiteral("base"), r.isBase);
        o.insert(QStringLiteral("username"), r.username);
        // Empty passwords are left out, so on read such a radio has no password member and
        // hasPassword stays false.
        if (cipher && !r.password.isEmpty()) {
            const QString sealed = cipher->seal(r.password, r.host);
            if (sealed.isEmpty())
                return std::unexpected(QStringLiteral("the password of %1 could not be sealed").arg(r.host));
            o.insert(QStringLiteral("password"), sealed);
        }
        if (r.snapshot)
            o.insert(QStringLiteral("snapshot"), snapshotToJson(*r.snapshot));
        list.append(o);
    }
    top.insert(QStringLiteral("radios"), list);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool LibraryFile::needsPassphrase(const QByteArray &bytes)
{
    // Only the kdf member counts; input that does not parse gives an empty object and so false.
    return QJsonDocument::fromJson(bytes).object().contains(QStringLiteral("kdf"));
}

std::expected<LibraryFile, QString> LibraryFile::read(const QByteArray &bytes, const QString &passphrase)
{
    // The size limit is checked before any parsing.
    if (bytes.size() > kMaxBytes)
        return std::unexpected(QStringLiteral("The file is larger than a library file can be."));
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("The file is damaged: %1 at byte %2.").arg(parse.errorString()).arg(parse.offset));
    const QJsonObject top = doc.object();
    if (!doc.isObject() || top.value(QStringLiteral("format")).toString() != kFormat)
        return std::unexpected(QStringLiteral("This is not a Quillmast library file."));
    // A missing or non-numeric version reads as 0 and is refused; a version above kVersion is
    // refused instead of being read as if it were this one.
    const int version = top.value(QStringLiteral("version")).toInt(0);
    if (version < 1)
        return std::unexpected(QStringLiteral("The file is damaged: it has no valid version."));
    if (version > kVersion)
        return std::unexpected(
            QStringLiteral("The file was written by a newer Quillmast (format %1); this one reads format %2.")
                .arg(version)
                .arg(kVersion));
    if (!top.value(QStringLiteral("radios")).isArray())
        return std::unexpected(QStringLiteral("The file is damaged: it lists no radios."));

    std::optional<PasswordCipher> cipher;
    // A file with kdf but no passphrase gets no cipher: its radios keep hasPassword set and come
    // with an empty password.
    if (top.contains(QStringLiteral("kdf")) && !passphrase.isEmpty()) {
        const QJsonObject kdf = top.value(QStringLiteral("kdf")).toObject();
        const QByteArray salt = QByteArray::fromBase64(kdf.value(QStringLiteral("salt")).toString().toLatin1());
        const int iterations = kdf.value(QStringLiteral("iterations")).toInt();
        // A wrong passphrase cannot be caught here, since the key is only derived; it shows up
        // when the first password fails to open.
        if (kdf.value(QStringLiteral("name")).toString() != QStringLiteral("pbkdf2-sha256") || salt.size() < 8 ||
            iterations < 1000 || iterations > 10'000'000)
            return std::unexpected(QStringLiteral("The file is damaged: its passwords cannot be opened."));
        cipher.emplace(keyFrom(passphrase, salt, iterations));
    }

    LibraryFile file;
    file.exportedAt = QDateTime::fromString(top.value(QStringLiteral("exportedAt")).toString(), Qt::ISODateWithMs);
    // Every top-level member outside kKnownTop is kept so write can put it back.
    for (auto it = top.begin(); it != top.end(); ++it)
        if (!kKnownTop.contains(it.key()))
            file.unknown.insert(it.key(), it.value());
    QSet<QString> seen;
    const QJsonArray list = top.value(QStringLiteral("radios")).toArray();
    // The limit on radios holds no matter how large each entry is.
    if (list.size() > kMaxRadios)
        return std::unexpected(QStringLiteral("The file lists more radios than a library can hold."));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject o = list.at(i).toObject();
        // The host is trimmed before the checks and the duplicate test, so " mast1" and "mast1"
        // count as the same radio.
        const QString host = o.value(QStringLiteral("host")).toString().trimmed();
        if (!list.at(i).isObject() || host.isEmpty() || host.size() > 64)
            return std::unexpected(QStringLiteral("The file is damaged: radio %1 has no valid address.").arg(i + 1));
        if (seen.contains(host))
            return std::unexpected(QStringLiteral("The file is damaged: %1 is listed twice.").arg(escapedText(host)));
        seen.insert(host);
        LibraryEntry r;
        r.host = host;
        // Over-long text fields are cut (256 characters for name and user, 512 for the icon)
        // instead of being refused.
        r.name = o.value(QStringLiteral("name")).toString().left(256);
        r.iconPath = o.value(QStringLiteral("icon")).toString().left(512);
        r.state = o.value(QStringLiteral("state")).toString() == QStringLiteral("ACTIVE") ? DeviceState::ACTIVE
                                                                                        : DeviceState::PASSIVE;
        r.isBase = o.value(QStringLiteral("base")).toBool();
        r.username = o.value(QStringLiteral("username")).toString().left(256);
        if (o.contains(QStringLiteral("password"))) {
            // Set even when no cipher opens it, so the caller can tell that a password was in the
            // file.
            r.hasPassword = true;
            if (cipher) {
                // The host is the associated data, so a sealed password moved to another radio's
                // entry fails to open here.
                auto opened = cipher->open(o.value(QStringLiteral("password")).toString(), host);
                if (!opened)
                    return std::unexpected(
                        QStringLiteral("The passphrase does not open the passwords in this file (%1).").arg(opened.error()));
                r.password = *opened;
            }
        }
        if (o.contains(QStringLiteral("snapshot"))) {
            auto snapshot = snapshotFromJson(o.value(QStringLiteral("snapshot")).toObject());
            if (!snapshot)
                return std::unexpected(QStringLiteral("The file is damaged: %1.").arg(snapshot.error()));
            // A snapshot whose host differs from its entry's host is refused, not moved.
            if (snapshot->host != host)
                return std::unexpected(
                    QStringLiteral("The file is damaged: the snapshot of %1 names another radio.").arg(escapedText(host)));
            r.snapshot = std::move(*snapshot);
        }
        // A radio's unknown members are kept per radio, next to its entry.
        for (auto m = o.begin(); m != o.end(); ++m)
            if (!kKnownRadio.contains(m.key()))
                r.unknown.insert(m.key(), m.value());
        file.radios.push_back(std::move(r));
    }
    return file;
}

std::vector<ImportLine> planImport(const LibraryFile &file, const std::vector<LibraryEntry> &library)
{
    // Holds pointers into `library`, which must outlive this function's loop and stay unchanged
    // while it runs.
    QHash<QString, const LibraryEntry *> present;
    for (const LibraryEntry &r : library)
        present.insert(r.host, &r);
    std::vector<ImportLine> lines;
    for (const LibraryEntry &incoming : file.radios) {
        ImportLine line;
        line.incoming = incoming;
        const LibraryEntry *now = present.value(incoming.host);
        // A host missing from the library is an Add and lists no differences.
        if (!now) {
            line.kind = ImportLine::Kind::Add;
        } else {
            // Each field that differs adds one line in the form "what: old → new".
            const auto differ = [&line](const QString &what, const QString &a, const QString &b) {
                if (a != b)
                    line.differences << QStringLiteral("%1: %2 \u2192 %3").arg(what, shown(a), shown(b));
            };
            differ(QStringLiteral("name"), now->name, incoming.name);
            differ(QStringLiteral("icon"), now->iconPath, incoming.iconPath);
            differ(QStringLiteral("list"), stateText(now->state), stateText(incoming.state));
            differ(QStringLiteral("base device"), now->isBase ? QStringLiteral("yes") : QStringLiteral("no"),
                   incoming.isBase ? QStringLiteral("yes") : QStringLiteral("no"));
            differ(QStringLiteral("user"), now->username, incoming.username);
            // A password counts only when the file brought an opened, non-empty one that differs;
            // a password that could not be opened never shows as replaced.
            if (incoming.hasPassword && !incoming.password.isEmpty() && incoming.password != now->password)
                line.differences << QStringLiteral("password: replaced");
            // Update when at least one line was added, otherwise Same.
            line.kind = line.differences.isEmpty() ? ImportLine::Kind::Same : ImportLine::Kind::Update;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace VelkorGUI
