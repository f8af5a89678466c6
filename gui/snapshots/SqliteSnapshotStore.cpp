/*
 * Keeps settings snapshots in an SQLite file through a named Qt SQL connection, one row per
 * snapshot holding the host, the capture time in milliseconds since the epoch and the snapshot as
 * compact JSON. open creates the folder, registers a uniquely named connection, turns on WAL with
 * a busy timeout and brings the tables up to their version. Every other method looks the
 * connection up by that name and reports failure as an error text. The destructor closes and
 * removes the connection again.
 */
#include "SqliteSnapshotStore.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace VelkorGUI {

namespace {

// The snapshot tables' own version, apart from the history's: both grow independently.
constexpr int kSnapshotSchemaVersion = 1;

// Every error reads as the step that failed, a colon, then the driver's own message.
QString sqlError(const QString &what, const QSqlError &error)
{
    return QStringLiteral("%1: %2").arg(what, error.text());
}

} // namespace

SqliteSnapshotStore::SqliteSnapshotStore(QString connectionName) : connection(std::move(connectionName)) {}

SqliteSnapshotStore::~SqliteSnapshotStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

std::expected<std::unique_ptr<SqliteSnapshotStore>, QString> SqliteSnapshotStore::open(const QString &path)
{
    // One counter for all opens gives each store its own connection name, so two stores open at
    // the same time never share or remove each other's connection; relaxed order is enough because
    // only uniqueness matters.
    static QAtomicInteger<quint64> serial;
    const QString name = QStringLiteral("qm-snapshots-%1").arg(serial.fetchAndAddRelaxed(1));
    // mkpath succeeds on a folder that already exists, so only a folder that cannot be made stops
    // the open.
    if (const QString folder = QFileInfo(path).absolutePath(); !QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("cannot create %1").arg(folder));
    // The store is made before the connection is added, so any early return below destroys it and
    // its destructor removes the connection again.
    std::unique_ptr<SqliteSnapshotStore> store(new SqliteSnapshotStore(name));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return std::unexpected(sqlError(QStringLiteral("cannot open %1").arg(path), db.lastError()));
    }
    QSqlQuery pragma(QSqlDatabase::database(name, false));
    // The history writer holds the same file; a write of one waits for the other's.
    for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA busy_timeout=5000"})
        if (!pragma.exec(QString::fromLatin1(statement)))
            return std::unexpected(sqlError(QStringLiteral("cannot prepare %1").arg(path), pragma.lastError()));
    // A failed schema step also drops the store and with it the connection.
    if (auto schema = store->createSchema(); !schema)
        return std::unexpected(schema.error());
    return store;
}

std::expected<void, QString> SqliteSnapshotStore::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS snapshot_schema (version INTEGER NOT NULL)")))
        return std::unexpected(sqlError(QStringLiteral("cannot create the snapshot tables"), q.lastError()));
    // MAX over an empty table gives NULL, read as version 0, which means the tables still have to
    // be made.
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM snapshot_schema")) || !q.next())
        return std::unexpected(sqlError(QStringLiteral("cannot read the snapshot version"), q.lastError()));
    const int found = q.value(0).isNull() ? 0 : q.value(0).toInt();
    // Releases the SELECT's result before the transaction below begins on the same connection.
    q.finish();
    // A higher version than this code knows is refused rather than written into.
    if (found > kSnapshotSchemaVersion)
        return std::unexpected(QStringLiteral("the snapshots were written by a newer version (%1)").arg(found));
    if (found == kSnapshotSchemaVersion)
        return {};
    // The tables and the version row go in one transaction: a failure leaves version 0, and IF NOT
    // EXISTS lets the next open try again without tripping over what was made.
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot create the snapshot tables"), db.lastError()));
    const bool ok =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS snapshots (id INTEGER PRIMARY KEY, host TEXT NOT NULL, "
                              "taken_at INTEGER NOT NULL, body TEXT NOT NULL)")) &&
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS snapshots_by_host ON snapshots (host, taken_at)")) &&
        q.exec(QStringLiteral("DELETE FROM snapshot_schema")) &&
        q.exec(QStringLiteral("INSERT INTO snapshot_schema (version) VALUES (%1)").arg(kSnapshotSchemaVersion));
    if (!ok) {
        // The failing statement's error is kept before the rollback, which is what gets reported.
        const QString error = sqlError(QStringLiteral("cannot create the snapshot tables"), q.lastError());
        db.rollback();
        return std::unexpected(error);
    }
    if (!db.commit())
        return std::unexpected(sqlError(QStringLiteral("cannot create the snapshot tables"), db.lastError()));
    return {};
}

std::expected<qint64, QString> SqliteSnapshotStore::save(const SettingsSnapshot &snapshot)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("INSERT INTO snapshots (host, taken_at, body) VALUES (?, ?, ?)"));
    q.addBindValue(snapshot.host);
    q.addBindValue(snapshot.takenAt.toMSecsSinceEpoch());
    q.addBindValue(QString::fromUtf8(QJsonDocument(snapshotToJson(snapshot)).toJson(QJsonDocument::Compact)));
    if (!q.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot store the snapshot"), q.lastError()));
    // The new row's INTEGER PRIMARY KEY, assigned by SQLite, is the snapshot's id.
    return q.lastInsertId().toLongLong();
}

std::expected<std::vector<SettingsSnapshot>, QString> SqliteSnapshotStore::list(const QString &host)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    // Newest first; among equal capture times the row saved later comes first.
    q.prepare(QStringLiteral("SELECT id, body FROM snapshots WHERE host = ? ORDER BY taken_at DESC, id DESC"));
    q.addBindValue(host);
    if (!q.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read the snapshots"), q.lastError()));
    std::vector<SettingsSnapshot> out;
    while (q.next()) {
        // A row this version cannot read is left out, not allowed to hide the others.
        auto snapshot = snapshotFromJson(QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object());
        if (!snapshot)
            continue;
        // The id and host come from the row's columns, not from the stored body.
        snapshot->id = q.value(0).toLongLong();
        snapshot->host = host;
        out.push_back(std::move(*snapshot));
    }
    return out;
}

// A row is deleted only when it is older than retention.days before now and also not among its
// host's keptPerRadio newest. With 30 days and 5 kept, a radio with 8 snapshots all older than 30
// days keeps its 5 newest, and one with 8 recent ones keeps all 8. Returns how many rows went.
std::expected<int, QString> SqliteSnapshotStore::prune(const QDateTime &now, SnapshotRetention retention)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("DELETE FROM snapshots WHERE taken_at < ? AND id NOT IN ("
                             "SELECT newer.id FROM snapshots AS newer WHERE newer.host = snapshots.host "
                             "ORDER BY newer.taken_at DESC, newer.id DESC LIMIT ?)"));
    q.addBindValue(now.addDays(-retention.days).toMSecsSinceEpoch());
    q.addBindValue(retention.keptPerRadio);
    if (!q.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot prune the snapshots"), q.lastError()));
    return q.numRowsAffected();
}

// Rewrites the host in both the column and the JSON body of every row of `from`, all inside one
// transaction, so on any failure none of them move.
std::expected<void, QString> SqliteSnapshotStore::renameHost(const QString &from, const QString &to)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // Writing from the start: the history's thread writes the same file, and a read lock
    // that has to grow into a write lock meanwhile fails at once instead of waiting its turn.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return std::unexpected(sqlError(QStringLiteral("cannot move the snapshots"), begin.lastError()));
    // The host is also inside each stored body, and must agree with the column.
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT id, body FROM snapshots WHERE host = ?"));
    read.addBindValue(from);
    // All matching rows are read before any of them is updated.
    std::vector<std::pair<qint64, QString>> rows;
    if (read.exec())
        while (read.next())
            rows.emplace_back(read.value(0).toLongLong(), read.value(1).toString());
    QSqlQuery write(db);
    // A failed read leaves ok false, so nothing is written; with no matching rows ok stays true
    // and the empty transaction commits.
    bool ok = read.lastError().type() == QSqlError::NoError;
    for (auto &[id, body] : rows) {
        if (!ok)
            break;
        QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
        o.insert(QStringLiteral("host"), to);
        write.prepare(QStringLiteral("UPDATE snapshots SET host = ?, body = ? WHERE id = ?"));
        write.addBindValue(to);
        write.addBindValue(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        write.addBindValue(id);
        ok = write.exec();
    }
    if (!ok) {
        const QString error = sqlError(QStringLiteral("cannot move the snapshots"),
                                       write.lastError().type() != QSqlError::NoError ? write.lastError() : read.lastError());
        begin.exec(QStringLiteral("ROLLBACK"));
        return std::unexpected(error);
    }
    // The read statement is released before the COMMIT.
    read.finish();
    if (!begin.exec(QStringLiteral("COMMIT")))
        return std::unexpected(sqlError(QStringLiteral("cannot move the snapshots"), begin.lastError()));
    return {};
}

// Deletes every row of the host; a host with no rows still succeeds.
std::expected<void, QString> SqliteSnapshotStore::removeRadio(const QString &host)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("DELETE FROM snapshots WHERE host = ?"));
    q.addBindValue(host);
    if (!q.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot remove the snapshots"), q.lastError()));
    return {};
}

} // namespace VelkorGUI
