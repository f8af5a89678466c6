#pragma once

#include "SettingsSnapshot.h"

#include <QByteArray>
#include <QJsonObject>

#include <expected>
#include <vector>

namespace VelkorGUI {

// One radio of the library as exported: its entry, and its latest snapshot when it has one.
struct LibraryEntry {
    QString host;
    QString name;
    QString iconPath;
    DeviceState state = DeviceState::PASSIVE;
    bool isBase = false;
    QString username;
    QString password; // only when exported with passwords, and then opened with the passphrase
    bool hasPassword = false;
    std::optional<SettingsSnapshot> snapshot;
    QJsonObject unknown; // members a newer version wrote, kept

    friend bool operator==(const LibraryEntry &a, const LibraryEntry &b)
    {
        return a.host == b.host && a.name == b.name && a.iconPath == b.iconPath && a.state == b.state &&
               a.isBase == b.isBase && a.username == b.username;
    }
};

// The library as one versioned JSON file ("format": "quillmast-library"). Passwords are in it
// only when asked for, sealed with AES-256-GCM under a key drawn from a passphrase
// (PBKDF2-SHA256, a fresh salt per file); members this version does not know are kept.
struct LibraryFile {
    static constexpr int kVersion = 1;
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

    std::vector<LibraryEntry> radios;
    QDateTime exportedAt;
    QJsonObject unknown;

    // Without a passphrase, passwords stay out of the file.
    std::expected<QByteArray, QString> write(const QString &passphrase = {}) const;
    // A damaged, foreign or newer file is an error in plain words. Sealed passwords need the
    // passphrase; without one the radios come without passwords (`needsPassphrase` tells).
    static std::expected<LibraryFile, QString> read(const QByteArray &bytes, const QString &passphrase = {});
    static bool needsPassphrase(const QByteArray &bytes);
};

// What an import does to the library, radio by radio, before anything changes.
struct ImportLine {
    enum class Kind { Add, Update, Same };
    Kind kind = Kind::Add;
    LibraryEntry incoming;
    QStringList differences; // "name: Mast 2 → Mast 3", for updates
};
std::vector<ImportLine> planImport(const LibraryFile &file, const std::vector<LibraryEntry> &library);

} // namespace VelkorGUI
