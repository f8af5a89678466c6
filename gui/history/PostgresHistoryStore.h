#pragma once

#include "HistoryStore.h"
#include "PostgresTarget.h"
#include "SharedAlertRecords.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace VelkorGUI {

// The history on a PostgreSQL server, shared by collectors and desktops. Samples are
// partitioned by day, so retention drops whole partitions; the 5-minute summaries and
// the events have tables of their own; every sample and event names the collector (or
// desktop) that took it. The program creates and upgrades the schema itself (table
// quillmast_schema) and never drops data on an upgrade. Usable only on the thread that
// opened it; after a lost connection the next call connects again.
class PostgresHistoryStore : public HistoryStore {
public:
    enum class Role { Collector, Desktop };

    static std::expected<std::unique_ptr<PostgresHistoryStore>, QString>
    open(const PostgresTarget &target, const QString &recorder, Role role = Role::Collector);
    ~PostgresHistoryStore() override;

    PostgresHistoryStore(const PostgresHistoryStore &) = delete;
    PostgresHistoryStore &operator=(const PostgresHistoryStore &) = delete;

    std::expected<void, QString> append(const HistoryBatch &batch) override;
    std::expected<HistorySeries, QString> read(const QString &host, HistoryTime from, HistoryTime to) override;
    std::expected<HistorySeries, QString> readAll(const QString &host) override;
    std::expected<ThinningResult, QString> thin(HistoryTime now) override;
    std::expected<void, QString> removeRadio(const QString &host) override;
    std::expected<void, QString> renameRadio(const QString &from, const QString &to) override;
    std::expected<void, QString> check() override;
    std::expected<SnrTrails, QString> recentSnr(HistoryTime since) override;

    // Writes 5-minute summaries directly, as thinning would have (benches, imports).
    using RadioSummaries = std::pair<QString, std::vector<HistoryPoint>>;
    std::expected<void, QString> appendSummaries(const std::vector<RadioSummaries> &radios);
    // The radios that a collector (never a desktop) sampled at or after `since`.
    std::expected<QSet<QString>, QString> radiosCoveredSince(HistoryTime since);
    // The day partitions of the samples, oldest first (days since the epoch).
    std::expected<std::vector<qint64>, QString> samplePartitions();

    // Collectors sharing a fleet announce themselves with a heartbeat every few seconds; one
    // whose heartbeat is younger than the threshold is live. Heartbeat times are the server's
    // clock, so the collectors' own clocks never decide who is live.
    struct CollectorState {
        QString name;
        QDateTime lastHeartbeat; // UTC; invalid when it never beat
        bool live = false;
    };
    // 30 s, or QUILLMAST_LIVE_THRESHOLD_MS where set (tests shorten it).
    static std::chrono::milliseconds liveThreshold();
    // Notes that this recorder is alive now.
    std::expected<void, QString> beat();
    // Withdraws this recorder's heartbeat, so others take over at once rather than after the threshold.
    std::expected<void, QString> resign();
    // Every collector (never a desktop) that has ever recorded here, by name.
    std::expected<std::vector<CollectorState>, QString>
    collectorStates(std::chrono::milliseconds threshold = liveThreshold());

    // Alerts shared among desktops (PostgresSharedAlerts.cpp).
    // Without `cursor`: the alert events from `from` on, and those of the alerts still open
    // then, with their acknowledgements. With the cursor of the previous read: only the
    // events and acknowledgements written since, whatever their own times.
    std::expected<AlertActivity, QString> readAlertActivity(std::optional<qint64> cursor, HistoryTime from);
    // Stores the acknowledgement of an alert the store holds (a problem of that radio and
    // rule at `opened`), unless one is stored already; answers the one that stands.
    std::expected<AlertAcknowledgement, QString> acknowledge(const AlertAcknowledgement &acknowledgement);
    // Per radio that a collector (never a desktop) sampled at or after `since`: the
    // collector of its newest such sample.
    std::expected<QHash<QString, QString>, QString> radioCollectorsSince(HistoryTime since);

    static constexpr int kSchemaVersion = 3;

private:
    PostgresHistoryStore(QString connectionName, PostgresTarget target, QString recorder, Role role);
    std::expected<void, QString> connect();
    std::expected<void, QString> createSchema();
    // The statements of the schema step that adds acknowledgements.
    static QStringList acknowledgementSchema();
    std::expected<void, QString> ensureConnected();
    std::expected<qint64, QString> radioId(const QString &host, bool create);
    std::expected<void, QString> ensurePartitions(const QSet<qint64> &days);
    std::expected<void, QString> appendInTransaction(const HistoryBatch &batch);
    std::expected<std::vector<HistoryPoint>, QString> readSamples(qint64 radio, HistoryTime from, HistoryTime to);
    std::expected<std::vector<HistoryPoint>, QString> readBuckets(qint64 radio, HistoryTime from, HistoryTime to,
                                                                  bool withSamples);
    std::expected<std::vector<HistoryEvent>, QString> readEvents(qint64 radio, const QString &host, HistoryTime from,
                                                                 HistoryTime to);
    std::expected<std::vector<HistoryEvent>, QString> readOpenAlerts(qint64 radio, const QString &host,
                                                                     HistoryTime before);
    // `holdAgainstThinning`: keeps a thinning pass out until this transaction ends.
    std::expected<HistoryTime, QString> thinnedBefore(bool holdAgainstThinning = false);
    std::expected<void, QString> setHeartbeat(bool alive);
    template <typename T> std::expected<T, QString> failed(const QString &message)
    {
        dropConnection();
        return std::unexpected(message);
    }
    void dropConnection();

    QString connection;
    PostgresTarget target;
    QString recorder;
    Role role;
    qint64 recorderId = -1;
    QHash<QString, qint64> radioIds;
    QSet<qint64> knownDays;
    bool broken = false;
    bool clockWarned = false;
};

} // namespace VelkorGUI
