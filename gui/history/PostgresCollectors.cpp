// The collectors' heartbeats in the shared history: who is live, by the server's clock.
#include "PostgresHistoryStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace VelkorGUI {

namespace {

// The default threshold applies when the variable is missing, does not parse as a number, or is
// zero or negative.
constexpr std::chrono::milliseconds kDefaultLiveThreshold{30'000};
// Shorter than this would call a collector dead between two of its heartbeats.
constexpr std::chrono::milliseconds kShortestLiveThreshold{500};

} // namespace

// Reads QUILLMAST_LIVE_THRESHOLD_MS in milliseconds and clamps it from below. For example, "200"
// gives 500 ms, "0" or "abc" give the 30-second default, and "60000" gives a minute.
std::chrono::milliseconds PostgresHistoryStore::liveThreshold()
{
    bool ok = false;
    const qint64 set = qEnvironmentVariableIntValue("QUILLMAST_LIVE_THRESHOLD_MS", &ok);
    if (!ok || set <= 0)
        return kDefaultLiveThreshold;
    return std::max(kShortestLiveThreshold, std::chrono::milliseconds(set));
}

// The time comes from the server's clock_timestamp(), not from this computer's clock, so
// collectorStates compares heartbeats from one clock. Passing false clears the heartbeat, and the
// collector then reads as not live at once instead of after the threshold.
std::expected<void, QString> PostgresHistoryStore::setHeartbeat(bool alive)
{
    if (auto connected = ensureConnected(); !connected)
        return connected;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(alive ? QStringLiteral("UPDATE collectors SET heartbeat = clock_timestamp(), "
                                         "last_seen = extract(epoch from clock_timestamp())::bigint WHERE id = ?")
                        : QStringLiteral("UPDATE collectors SET heartbeat = NULL WHERE id = ?"));
    query.addBindValue(recorderId);
    if (!query.exec()) {
        // A lost connection stays lost in the driver: the next call connects afresh.
        broken = true;
        return std::unexpected(QStringLiteral("cannot note the heartbeat: %1").arg(query.lastError().text().trimmed()));
    }
    return {};
}

// A live heartbeat. resign below is the matching goodbye.
std::expected<void, QString> PostgresHistoryStore::beat()
{
    return setHeartbeat(true);
}

std::expected<void, QString> PostgresHistoryStore::resign()
{
    return setHeartbeat(false);
}

// Lists only rows of kind 'collector', by name. Liveness is decided in SQL against the server's
// current time.
std::expected<std::vector<PostgresHistoryStore::CollectorState>, QString>
PostgresHistoryStore::collectorStates(std::chrono::milliseconds threshold)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT name, (extract(epoch from heartbeat) * 1000)::bigint, "
                                 "COALESCE(heartbeat > clock_timestamp() - ? * interval '1 millisecond', false) "
                                 "FROM collectors WHERE kind = 'collector' ORDER BY name"));
    // Bound as a count and multiplied by a 1 ms interval, so 30000 means 30 seconds.
    query.addBindValue(static_cast<qint64>(threshold.count()));
    if (!query.exec()) {
        broken = true;
        return std::unexpected(
            QStringLiteral("cannot read the collectors' heartbeats: %1").arg(query.lastError().text().trimmed()));
    }
    std::vector<CollectorState> states;
    while (query.next()) {
        CollectorState state;
        state.name = query.value(0).toString();
        // A NULL heartbeat leaves lastHeartbeat at its default.
        if (!query.value(1).isNull())
            state.lastHeartbeat = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        state.live = query.value(2).toBool();
        states.push_back(state);
    }
    return states;
}

} // namespace VelkorGUI
