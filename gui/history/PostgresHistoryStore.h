#pragma once

#include "HistoryStore.h"
#include "PostgresTarget.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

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

    // Writes 5-minute summaries directly, as thinning would have (benches, imports).
    using RadioSummaries = std::pair<QString, std::vector<HistoryPoint>>;
    std::expected<void, QString> appendSummaries(const std::vector<RadioSummaries> &radios);
    // The radios that a collector (never a desktop) sampled at or after `since`.
    std::expected<QSet<QString>, QString> radiosCoveredSince(HistoryTime since);
    // The day partitions of the samples, oldest first (days since the epoch).
    std::expected<std::vector<qint64>, QString> samplePartitions();

    static constexpr int kSchemaVersion = 1;

private:
    PostgresHistoryStore(QString connectionName, PostgresTarget target, QString recorder, Role role);
    std::expected<void, QString> connect();
    std::expected<void, QString> createSchema();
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
    std::expected<HistoryTime, QString> thinnedBefore();
    template <typename T> std::expected<T, QString> failed(const QString &message);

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
