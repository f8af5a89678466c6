#pragma once

#include <QString>

#include <expected>

class QSqlDatabase;

namespace VelkorGUI {

// Where a PostgreSQL history lives, as Qt SQL's QPSQL driver takes it. Never holds a
// password: libpq reads it from ~/.pgpass or the file PGPASSFILE names.
struct PostgresTarget {
    QString host; // a name, an address or a socket folder; empty: libpq's default
    int port = -1;
    QString database;
    QString user;
    // libpq keywords as QPSQL takes them ("sslmode=require;connect_timeout=3").
    QString options;

    // postgresql://user@host:port/database, for log lines and messages.
    QString display() const;
    friend bool operator==(const PostgresTarget &, const PostgresTarget &) = default;
};

// The history's place: the embedded SQLite file or a PostgreSQL server.
struct HistoryDatabase {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString sqlitePath; // empty: the per-user default
    PostgresTarget postgres;

    QString display() const;
};

// "sqlite:PATH" (PATH may be empty), or a libpq connection URI "postgresql://…"
// ("postgres://" too). The URI may name a socket folder as host (percent-encoded, or
// ?host=/path) and carry libpq parameters such as sslmode; a password in it is refused,
// so that it never sits in a command line, a setting or a log.
std::expected<HistoryDatabase, QString> parseHistoryDatabase(const QString &url);

// Points a QPSQL connection at the target (not yet opened).
void configureConnection(QSqlDatabase &db, const PostgresTarget &target);

} // namespace VelkorGUI
