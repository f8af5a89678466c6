#pragma once

#include "HistoryStore.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace VelkorGUI {

// The history in one SQLite file (write-ahead log, so a crash loses at most the batch
// being written). Full-resolution samples are one row per radio and time; the 5-minute
// summaries of a radio's hour share one row, which keeps 90 days of them small.
// Usable only on the thread that opened it.
class SqliteHistoryStore : public HistoryStore {
public:
    static std::expected<std::unique_ptr<SqliteHistoryStore>, QString> open(const QString &path);
    ~SqliteHistoryStore() override;

    SqliteHistoryStore(const SqliteHistoryStore &) = delete;
    SqliteHistoryStore &operator=(const SqliteHistoryStore &) = delete;

    std::expected<void, QString> append(const HistoryBatch &batch) override;
    std::expected<HistorySeries, QString> read(const QString &host, HistoryTime from, HistoryTime to) override;
    std::expected<HistorySeries, QString> readAll(const QString &host) override;
    std::expected<ThinningResult, QString> thin(HistoryTime now) override;
    std::expected<void, QString> removeRadio(const QString &host) override;
    std::expected<void, QString> renameRadio(const QString &from, const QString &to) override;

    // Writes 5-minute summaries directly (points at bucket starts), as thinning would have.
    // For importing and for building large test databases.
    std::expected<void, QString> appendSummaries(const QString &host, const std::vector<HistoryPoint> &points);
    // The same for several radios in one transaction.
    using RadioSummaries = std::pair<QString, std::vector<HistoryPoint>>;
    std::expected<void, QString> appendSummaries(const std::vector<RadioSummaries> &radios);
    QString path() const { return filePath; }

private:
    SqliteHistoryStore(QString connectionName, QString path);
    std::expected<void, QString> createSchema();
    std::expected<void, QString> upgradeSchema();
    std::expected<qint64, QString> radioId(const QString &host, bool create);
    std::expected<void, QString> exec(const QString &statement);
    std::expected<std::vector<HistoryPoint>, QString> readSamples(qint64 radio, HistoryTime from, HistoryTime to);
    std::expected<std::vector<HistoryPoint>, QString> readSampleBuckets(qint64 radio, HistoryTime from, HistoryTime to);
    std::expected<std::vector<HistoryPoint>, QString> readSummaries(qint64 radio, HistoryTime from, HistoryTime to);
    std::expected<std::vector<HistoryEvent>, QString> readEvents(qint64 radio, const QString &host, HistoryTime from,
                                                                 HistoryTime to);
    std::expected<std::vector<HistoryEvent>, QString> readOpenAlerts(qint64 radio, const QString &host,
                                                                     HistoryTime before);
    std::expected<void, QString> writeSummaries(qint64 radio, const std::vector<HistoryPoint> &points);
    std::expected<void, QString> mergeRecent(qint64 radio);
    std::expected<int, QString> thinRadio(qint64 radio, HistoryTime cutoff, HistoryTime dropBefore, bool &more);
    std::expected<std::optional<HistoryTime>, QString> newestTime();
    std::expected<bool, QString> sameAsLastEvent(qint64 radio, const HistoryEvent &event);

    QString connection;
    QString filePath;
    QHash<QString, qint64> radioIds;
    qint64 thinCursor = 0; // the radio id the next thinning chunk starts at
    std::optional<HistoryTime> passTime; // the time the running thinning pass counts back from
};

} // namespace VelkorGUI
