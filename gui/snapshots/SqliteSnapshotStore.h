#pragma once

#include "SnapshotStore.h"

#include <memory>

namespace VelkorGUI {

// Snapshots in the history's SQLite file, one row each with the snapshot as JSON, so a
// newer program's members survive an older one. Usable only on the thread that opened it.
class SqliteSnapshotStore : public SnapshotStore {
public:
    static std::expected<std::unique_ptr<SqliteSnapshotStore>, QString> open(const QString &path);
    ~SqliteSnapshotStore() override;

    SqliteSnapshotStore(const SqliteSnapshotStore &) = delete;
    SqliteSnapshotStore &operator=(const SqliteSnapshotStore &) = delete;

    std::expected<qint64, QString> save(const SettingsSnapshot &snapshot) override;
    std::expected<std::vector<SettingsSnapshot>, QString> list(const QString &host) override;
    std::expected<int, QString> prune(const QDateTime &now, SnapshotRetention retention = {}) override;
    std::expected<void, QString> renameHost(const QString &from, const QString &to) override;
    std::expected<void, QString> removeRadio(const QString &host) override;

private:
    explicit SqliteSnapshotStore(QString connectionName);
    std::expected<void, QString> createSchema();

    QString connection;
};

} // namespace VelkorGUI
