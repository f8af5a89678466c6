#pragma once

#include "SettingsSnapshot.h"

#include <expected>
#include <vector>

namespace VelkorGUI {

// How long snapshots stay: 90 days, and whatever the age the last 20 of each radio.
struct SnapshotRetention {
    int days = 90;
    int keptPerRadio = 20;
};

// Where the snapshots are kept. One owner thread at a time; the calls block on storage.
// Kept beside the link history, in tables and under a version record of their own.
class SnapshotStore {
public:
    virtual ~SnapshotStore() = default;

    // The stored snapshot's number.
    virtual std::expected<qint64, QString> save(const SettingsSnapshot &snapshot) = 0;
    // Newest first.
    virtual std::expected<std::vector<SettingsSnapshot>, QString> list(const QString &host) = 0;
    // How many went.
    virtual std::expected<int, QString> prune(const QDateTime &now, SnapshotRetention retention = {}) = 0;
    // A radio's snapshots follow it to a new address.
    virtual std::expected<void, QString> renameHost(const QString &from, const QString &to) = 0;
    virtual std::expected<void, QString> removeRadio(const QString &host) = 0;
};

} // namespace VelkorGUI
