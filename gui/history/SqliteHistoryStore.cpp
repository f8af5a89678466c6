/*
 * Keeps each radio's link history in an SQLite file as samples, events and hourly blobs of summary
 * buckets. Each cycle's samples land in `recent`; thinning, a bounded chunk of radios at a time,
 * moves a radio's rows into `samples`, folds those older than the full-resolution span into
 * summaries, and drops summaries and events past the retention. A short range reads raw samples
 * preceded by any summaries; a longer one reads summaries merged with buckets computed from the
 * samples left; both also read the range's events and the alerts open at its start. A cache from
 * host to radio id serves every method and is restored when a batch that may add radios is rolled
 * back.
 */
#include "SqliteHistoryStore.h"

#include "HistoryLog.h"
#include "StationReadingCodec.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <map>

namespace VelkorGUI {

namespace {

constexpr int kSchemaVersion = 3;
// 1 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 + 1 + 2 bytes, as encodeBucket writes them.
constexpr int kBucketBytes = 13;
// The slot is stored in one byte, and decodeBuckets skips any slot at or above this count.
constexpr int kBucketsPerHour = 3600 / kSummarySeconds;
// A thinning chunk stops after this many radios or samples, so an append waits for at most one chunk.
constexpr int kRadiosPerChunk = 40;
constexpr int kSamplesPerChunk = 20000;
// How much of one radio's backlog a chunk takes on.
constexpr qint64 kBacklogSecondsPerChunk = 6 * 3600;

// The error text holds what failed followed by the driver's message.
QString sqlError(const QString &what, const QSqlError &error)
{
    return QStringLiteral("%1: %2").arg(what, error.text());
}

// Floors toward negative infinity, unlike integer division: floorTo(7199, 3600) is 3600 and
// floorTo(-1, 3600) is -3600.
qint64 floorTo(qint64 value, qint64 step)
{
    return value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
}

// An absent value binds as a null int, so the column stores NULL.
QVariant optionalValue(const std::optional<int> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

// Rounds half away from zero and then clamps, so 127.6 with a high of 127 gives 127.
int clampInt(double value, int low, int high)
{
    return static_cast<int>(std::clamp(std::lround(value), static_cast<long>(low), static_cast<long>(high)));
}

// An empty side yields the other unchanged; otherwise the mean is weighted by counts: count 2 mean
// 10 with count 3 mean 20 gives count 5 mean 16.
ValueSpread merged(const ValueSpread &a, const ValueSpread &b)
{
    if (a.count == 0)
        return b;
    if (b.count == 0)
        return a;
    ValueSpread m;
    m.count = a.count + b.count;
    m.min = std::min(a.min, b.min);
    m.max = std::max(a.max, b.max);
    m.mean = (a.mean * a.count + b.mean * b.count) / m.count;
    return m;
}

// Keeps a's time and summary flag, adding the counts and merging both spreads.
HistoryPoint merged(const HistoryPoint &a, const HistoryPoint &b)
{
    HistoryPoint m = a;
    m.samples = a.samples + b.samples;
    m.reachableSamples = a.reachableSamples + b.reachableSamples;
    m.snr = merged(a.snr, b.snr);
    m.stations = merged(a.stations, b.stations);
    return m;
}

// Out-of-range values are clamped: a count of 300 is stored as 255.
void putU8(QByteArray &out, int value)
{
    out.append(static_cast<char>(static_cast<std::uint8_t>(std::clamp(value, 0, 255))));
}

void putI8(QByteArray &out, int value)
{
    out.append(static_cast<char>(static_cast<std::int8_t>(std::clamp(value, -128, 127))));
}

// Two bytes, low byte first.
void putI16(QByteArray &out, int value)
{
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

int u8At(const QByteArray &in, qsizetype at)
{
    return static_cast<std::uint8_t>(in[at]);
}

int i8At(const QByteArray &in, qsizetype at)
{
    return static_cast<std::int8_t>(in[at]);
}

// Joins the two bytes low first and reads them as signed, mirroring putI16.
int i16At(const QByteArray &in, qsizetype at)
{
    const auto v = static_cast<std::uint16_t>(u8At(in, at) | (u8At(in, at + 1) << 8));
    return static_cast<std::int16_t>(v);
}

// A bucket: slot in the hour, samples, reachable samples, then SNR and station count as
// readings, min, max and mean in tenths. Counts above 255 are kept as 255.
void encodeBucket(QByteArray &out, int slot, const HistoryPoint &p)
{
    // Offsets 0 to 12: slot, samples, reachable, SNR count, min, max, mean (2 bytes), stations
    // count, min, max, mean (2 bytes); decodeBuckets reads the same offsets.
    putU8(out, slot);
    putU8(out, p.samples);
    putU8(out, p.reachableSamples);
    putU8(out, p.snr.count);
    putI8(out, clampInt(p.snr.min, -128, 127));
    putI8(out, clampInt(p.snr.max, -128, 127));
    // Means are kept in tenths: an SNR mean of -12.34 is stored as -123 and reads back as -12.3.
    putI16(out, clampInt(p.snr.mean * 10, -32768, 32767));
    putU8(out, p.stations.count);
    putU8(out, clampInt(p.stations.min, 0, 255));
    putU8(out, clampInt(p.stations.max, 0, 255));
    // A station mean is never stored below zero.
    putI16(out, clampInt(p.stations.mean * 10, 0, 32767));
}

// A trailing run shorter than a bucket is ignored; each bucket's time is the hour's start plus its
// slot times the bucket length.
std::vector<HistoryPoint> decodeBuckets(qint64 hour, const QByteArray &bytes)
{
    std::vector<HistoryPoint> points;
    for (qsizetype at = 0; at + kBucketBytes <= bytes.size(); at += kBucketBytes) {
        const int slot = u8At(bytes, at);
        if (slot >= kBucketsPerHour)
            continue;
        HistoryPoint p;
        p.at = hour * 3600 + slot * kSummarySeconds;
        p.summary = true;
        p.samples = u8At(bytes, at + 1);
        p.reachableSamples = u8At(bytes, at + 2);
        p.snr.count = u8At(bytes, at + 3);
        p.snr.min = i8At(bytes, at + 4);
        p.snr.max = i8At(bytes, at + 5);
        p.snr.mean = i16At(bytes, at + 6) / 10.0;
        p.stations.count = u8At(bytes, at + 8);
        p.stations.min = u8At(bytes, at + 9);
        p.stations.max = u8At(bytes, at + 10);
        p.stations.mean = i16At(bytes, at + 11) / 10.0;
        points.push_back(p);
    }
    return points;
}

// Cuts text longer than the history's limit and leaves shorter text as it is.
QString cappedText(const QString &text)
{
    return text.size() > kMaxHistoryTextChars ? text.left(kMaxHistoryTextChars) : text;
}

// Numbers each store's connection, so several stores can be open at once.
QAtomicInteger<quint64> connectionCounter;

} // namespace

SqliteHistoryStore::SqliteHistoryStore(QString connectionName, QString path)
    : connection(std::move(connectionName)), filePath(std::move(path))
{
}

// The handle is dropped in its own scope before removeDatabase, which Qt expects of a connection
// it removes.
SqliteHistoryStore::~SqliteHistoryStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// The store exists before the connection is added, so any early return below still removes the
// connection through its destructor.
std::expected<std::unique_ptr<SqliteHistoryStore>, QString> SqliteHistoryStore::open(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(QStringLiteral("cannot create the folder of %1").arg(path));
    const QString name = QStringLiteral("quillmast-history-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<SqliteHistoryStore> store(new SqliteHistoryStore(name, path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return std::unexpected(sqlError(QStringLiteral("cannot open %1").arg(path), db.lastError()));
    }
    // The history names the fleet's hosts.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // WAL with synchronous NORMAL, a 5000 ms wait on a locked file, temporary tables in memory,
    // and a negative cache_size, which SQLite counts in KiB, so about 32 MB.
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000",
                               "PRAGMA temp_store=MEMORY",
                               // Each cycle touches one leaf per radio; a fleet's worth of them stays in memory.
                               "PRAGMA cache_size=-32000"}) {
        if (auto done = store->exec(QString::fromLatin1(pragma)); !done)
            return std::unexpected(done.error());
    }
    if (auto schema = store->createSchema(); !schema)
        return std::unexpected(schema.error());
    return store;
}

// The error names the statement that failed.
std::expected<void, QString> SqliteHistoryStore::exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(statement))
        return std::unexpected(sqlError(statement, query.lastError()));
    return {};
}

// A new file reads version 0 and gets the whole schema; an older file is upgraded in one
// transaction that is rolled back if the upgrade or its commit fails.
std::expected<void, QString> SqliteHistoryStore::createSchema()
{
    QSqlQuery version(QSqlDatabase::database(connection, false));
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next())
        return std::unexpected(sqlError(QStringLiteral("cannot read the schema version"), version.lastError()));
    const int found = version.value(0).toInt();
    version.finish(); // a table is dropped below only with no statement running
    if (found > kSchemaVersion)
        return std::unexpected(QStringLiteral("the history was written by a newer version (%1)").arg(found));
    if (found == kSchemaVersion)
        return {};
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot begin the schema upgrade"), db.lastError()));
    auto done = upgradeSchema();
    if (done && !db.commit())
        done = std::unexpected(sqlError(QStringLiteral("cannot commit the schema upgrade"), db.lastError()));
    if (!done)
        db.rollback();
    return done;
}

// Every statement here can run again on a file that already has some of the tables, thanks to IF
// NOT EXISTS.
std::expected<void, QString> SqliteHistoryStore::upgradeSchema()
{
    // Up to version 2 an event was keyed on radio, time and kind only, so two rules changing in
    // the same second kept one event. The rule joins the key; the old rows keep their rule in
    // their text ("unreachable: ...", as the alerts wrote them), from where it is taken.
    QSqlQuery columns(QSqlDatabase::database(connection, false));
    if (!columns.exec(QStringLiteral("SELECT count(*), sum(name = 'rule') FROM pragma_table_info('events')")) ||
        !columns.next())
        return std::unexpected(sqlError(QStringLiteral("cannot read the events' columns"), columns.lastError()));
    // True only when an events table exists (it has columns) but none of them is named rule; a new
    // file has no events table and skips the copy.
    const bool oldEvents = columns.value(0).toInt() > 0 && columns.value(1).toInt() == 0;
    columns.finish();
    if (oldEvents) {
        // Renames, recreates, copies and drops in this order; only kinds 1 and 2 get a rule taken
        // from their text's start, and every other row gets an empty rule.
        for (const char *statement : {
                 "ALTER TABLE events RENAME TO events_v2",
                 "CREATE TABLE events(radio INTEGER NOT NULL, t INTEGER NOT NULL, kind INTEGER NOT NULL,"
                 " rule TEXT NOT NULL, text TEXT NOT NULL, PRIMARY KEY(radio, t, kind, rule)) WITHOUT ROWID",
                 "INSERT INTO events(radio, t, kind, rule, text) SELECT radio, t, kind,"
                 " CASE WHEN kind IN (1, 2) THEN CASE"
                 "   WHEN text LIKE 'weak signal%' THEN 'weak signal'"
                 "   WHEN text LIKE 'unreachable%' THEN 'unreachable'"
                 "   WHEN text LIKE 'few stations%' THEN 'few stations'"
                 "   ELSE '' END ELSE '' END, text FROM events_v2",
                 "DROP TABLE events_v2",
             }) {
            if (auto done = exec(QString::fromLatin1(statement)); !done)
                return done;
        }
    }
    // Rows are clustered by radio and time: the per-radio time-range read is one seek and a scan.
    // A cycle lands in `recent`, clustered by time, so its commit writes a few adjacent pages instead
    // of one page per radio; thinning moves it into `samples` in radio order. A (radio, t) lives in
    // one of the two tables only.
    for (const char *statement : {
             "CREATE TABLE IF NOT EXISTS radios(id INTEGER PRIMARY KEY, host TEXT NOT NULL UNIQUE)",
             "CREATE TABLE IF NOT EXISTS samples(radio INTEGER NOT NULL, t INTEGER NOT NULL,"
             " reachable INTEGER NOT NULL, snr INTEGER, stations INTEGER, mcs INTEGER, power INTEGER,"
             " readings BLOB, PRIMARY KEY(radio, t)) WITHOUT ROWID",
             "CREATE TABLE IF NOT EXISTS recent(radio INTEGER NOT NULL, t INTEGER NOT NULL,"
             " reachable INTEGER NOT NULL, snr INTEGER, stations INTEGER, mcs INTEGER, power INTEGER,"
             " readings BLOB, PRIMARY KEY(t, radio)) WITHOUT ROWID",
             "CREATE INDEX IF NOT EXISTS recent_by_radio ON recent(radio, t)",
             "CREATE TABLE IF NOT EXISTS summaries(radio INTEGER NOT NULL, hour INTEGER NOT NULL,"
             " buckets BLOB NOT NULL, PRIMARY KEY(radio, hour)) WITHOUT ROWID",
             "CREATE TABLE IF NOT EXISTS events(radio INTEGER NOT NULL, t INTEGER NOT NULL, kind INTEGER NOT NULL,"
             " rule TEXT NOT NULL, text TEXT NOT NULL, PRIMARY KEY(radio, t, kind, rule)) WITHOUT ROWID",
         }) {
        if (auto done = exec(QString::fromLatin1(statement)); !done)
            return done;
    }
    // Set last and inside the caller's transaction, so a failed upgrade leaves the old number.
    return exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
}

// Answers from the cache, then the table; with create false an unknown host gives -1 and is not
// cached, so a radio added later is still found.
std::expected<qint64, QString> SqliteHistoryStore::radioId(const QString &host, bool create)
{
    if (const auto cached = radioIds.constFind(host); cached != radioIds.cend())
        return *cached;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT id FROM radios WHERE host = ?"));
    find.addBindValue(host);
    if (!find.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot look up a radio"), find.lastError()));
    if (find.next()) {
        const qint64 id = find.value(0).toLongLong();
        radioIds.insert(host, id);
        return id;
    }
    if (!create)
        return -1;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO radios(host) VALUES(?)"));
    insert.addBindValue(cappedText(host));
    if (!insert.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot add a radio"), insert.lastError()));
    const qint64 id = insert.lastInsertId().toLongLong();
    radioIds.insert(host, id);
    return id;
}

// Compares with the latest event of the same kind at or before this one's time; with no such event
// the answer is false.
std::expected<bool, QString> SqliteHistoryStore::sameAsLastEvent(qint64 radio, const HistoryEvent &event)
{
    QSqlQuery last(QSqlDatabase::database(connection, false));
    last.prepare(
        QStringLiteral("SELECT text FROM events WHERE radio = ? AND kind = ? AND t <= ? ORDER BY t DESC LIMIT 1"));
    last.addBindValue(radio);
    last.addBindValue(static_cast<int>(event.kind));
    last.addBindValue(event.at);
    if (!last.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read the last event"), last.lastError()));
    return last.next() && last.value(0).toString() == cappedText(event.text);
}

// The whole batch is one transaction; the cache is copied first, because ids handed out by a
// rolled-back batch would point at rows that no longer exist.
std::expected<void, QString> SqliteHistoryStore::append(const HistoryBatch &batch)
{
    if (batch.empty())
        return {};
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot begin a batch"), db.lastError()));
    const QHash<QString, qint64> knownIds = radioIds;
    auto fail = [&](const QString &message) -> std::expected<void, QString> {
        db.rollback();
        radioIds = knownIds; // ids handed out in the rolled-back batch do not exist
        return std::unexpected(message);
    };

    // A sample recorded again replaces the merged one; the lookup only reads cached pages.
    QSqlQuery replaced(db);
    // Keeps each (radio, t) in only one of samples and recent.
    replaced.prepare(QStringLiteral("DELETE FROM samples WHERE radio = ? AND t = ?"));
    QSqlQuery insert(db);
    // A sample already in recent at the same time, from this batch or one not yet merged, is
    // replaced.
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO recent(radio, t, reachable, snr, stations, mcs, power, "
                                  "readings) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const LinkSample &sample : batch.samples) {
        const auto id = radioId(sample.host, true);
        if (!id)
            return fail(id.error());
        replaced.bindValue(0, *id);
        replaced.bindValue(1, sample.at);
        if (!replaced.exec())
            return fail(sqlError(QStringLiteral("cannot replace a sample"), replaced.lastError()));
        insert.bindValue(0, *id);
        insert.bindValue(1, sample.at);
        insert.bindValue(2, sample.reachable ? 1 : 0);
        insert.bindValue(3, optionalValue(sample.weakestSnr));
        insert.bindValue(4, optionalValue(sample.stations));
        insert.bindValue(5, optionalValue(sample.mcs));
        insert.bindValue(6, optionalValue(sample.power));
        // Empty readings store NULL rather than an encoded empty list.
        insert.bindValue(7, sample.stationReadings.empty() ? QVariant(QMetaType::fromType<QByteArray>())
                                                           : QVariant(encodeStationReadings(sample.stationReadings)));
        if (!insert.exec())
            return fail(sqlError(QStringLiteral("cannot write a sample"), insert.lastError()));
    }

    QSqlQuery event(db);
    // The same event recorded again replaces itself; another rule's in the same second is kept beside it.
    event.prepare(QStringLiteral("INSERT OR REPLACE INTO events(radio, t, kind, rule, text) VALUES(?, ?, ?, ?, ?)"));
    for (const HistoryEvent &e : batch.events) {
        const auto id = radioId(e.host, true);
        if (!id)
            return fail(id.error());
        // A frequency seen again after a restart is no change.
        if (e.kind == HistoryEventKind::FrequencyChange) {
            const auto same = sameAsLastEvent(*id, e);
            if (!same)
                return fail(same.error());
            if (*same)
                continue;
        }
        event.bindValue(0, *id);
        event.bindValue(1, e.at);
        event.bindValue(2, static_cast<int>(e.kind));
        event.bindValue(3, e.rule.isEmpty() ? QStringLiteral("") : cappedText(e.rule)); // never NULL
        event.bindValue(4, cappedText(e.text));
        if (!event.exec())
            return fail(sqlError(QStringLiteral("cannot write an event"), event.lastError()));
    }
    if (!db.commit())
        return fail(sqlError(QStringLiteral("cannot commit a batch"), db.lastError()));
    return {};
}

// Both tables are read with one range and ordered by time; as a (radio, t) lives in only one of
// them, no time appears twice.
std::expected<std::vector<HistoryPoint>, QString> SqliteHistoryStore::readSamples(qint64 radio, HistoryTime from,
                                                                                  HistoryTime to)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT t, reachable, snr, stations, mcs, power, readings FROM samples "
                                 "WHERE radio = ? AND t >= ? AND t <= ? UNION ALL "
                                 "SELECT t, reachable, snr, stations, mcs, power, readings FROM recent "
                                 "WHERE radio = ? AND t >= ? AND t <= ? ORDER BY 1"));
    // The same range for each table.
    for (int table = 0; table < 2; ++table) {
        // Positions 0 to 2 bind the samples part and 3 to 5 the recent part.
        query.bindValue(table * 3, radio);
        query.bindValue(table * 3 + 1, from);
        query.bindValue(table * 3 + 2, to);
    }
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read samples"), query.lastError()));
    std::vector<HistoryPoint> points;
    while (query.next()) {
        points.push_back(samplePointFromRow(query));
    }
    return points;
}

std::expected<std::vector<HistoryPoint>, QString> SqliteHistoryStore::readSampleBuckets(qint64 radio, HistoryTime from,
                                                                                        HistoryTime to)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    // One row per bucket of kSummarySeconds; the four values of each spread go into ValueSpread in
    // its member order, so count, min, avg and max here must follow it.
    query.prepare(
        QStringLiteral("SELECT t / %1, count(*), sum(reachable), count(snr), min(snr), avg(snr), max(snr), "
                       "count(stations), min(stations), avg(stations), max(stations) FROM ("
                       "SELECT t, reachable, snr, stations FROM samples WHERE radio = ? AND t >= ? AND t <= ? "
                       "UNION ALL "
                       "SELECT t, reachable, snr, stations FROM recent WHERE radio = ? AND t >= ? AND t <= ?"
                       ") GROUP BY t / %1 ORDER BY 1")
            .arg(kSummarySeconds));
    // The same range for each table.
    for (int table = 0; table < 2; ++table) {
        query.bindValue(table * 3, radio);
        query.bindValue(table * 3 + 1, from);
        query.bindValue(table * 3 + 2, to);
    }
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot summarise samples"), query.lastError()));
    std::vector<HistoryPoint> points;
    while (query.next()) {
        HistoryPoint p;
        // The bucket number times its length is the bucket's start time.
        p.at = query.value(0).toLongLong() * kSummarySeconds;
        p.summary = true;
        p.samples = query.value(1).toInt();
        p.reachableSamples = query.value(2).toInt();
        p.snr = ValueSpread{query.value(3).toInt(), query.value(4).toDouble(), query.value(5).toDouble(),
                            query.value(6).toDouble()};
        p.stations = ValueSpread{query.value(7).toInt(), query.value(8).toDouble(), query.value(9).toDouble(),
                                 query.value(10).toDouble()};
        points.push_back(p);
    }
    return points;
}

// Reads every hour row touching the range, then keeps the buckets that overlap it: a bucket is
// kept when it ends after `from` and starts at or before `to`.
std::expected<std::vector<HistoryPoint>, QString> SqliteHistoryStore::readSummaries(qint64 radio, HistoryTime from,
                                                                                    HistoryTime to)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT hour, buckets FROM summaries WHERE radio = ? AND hour >= ? AND hour <= ? "
                                 "ORDER BY hour"));
    query.addBindValue(radio);
    query.addBindValue(floorTo(from, 3600) / 3600);
    query.addBindValue(floorTo(to, 3600) / 3600);
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read summaries"), query.lastError()));
    std::vector<HistoryPoint> points;
    while (query.next()) {
        for (HistoryPoint &p : decodeBuckets(query.value(0).toLongLong(), query.value(1).toByteArray()))
            if (p.at + kSummarySeconds > from && p.at <= to)
                points.push_back(p);
    }
    return points;
}

// Rows whose kind lies outside the known kinds are skipped.
std::expected<std::vector<HistoryEvent>, QString> SqliteHistoryStore::readEvents(qint64 radio, const QString &host,
                                                                                 HistoryTime from, HistoryTime to)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT t, kind, text, rule FROM events WHERE radio = ? AND t >= ? AND t <= ? ORDER BY t, kind"));
    query.addBindValue(radio);
    query.addBindValue(from);
    query.addBindValue(to);
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read events"), query.lastError()));
    std::vector<HistoryEvent> events;
    while (query.next()) {
        const int kind = query.value(1).toInt();
        if (kind < 0 || kind > static_cast<int>(HistoryEventKind::Recovery))
            continue;
        events.push_back(HistoryEvent{host, query.value(0).toLongLong(), static_cast<HistoryEventKind>(kind),
                                      query.value(2).toString(), query.value(3).toString()});
    }
    return events;
}

std::expected<std::vector<HistoryEvent>, QString> SqliteHistoryStore::readOpenAlerts(qint64 radio, const QString &host,
                                                                                     HistoryTime before)
{
    // Per rule, the last problem or recovery before the range decides; a recovery in the same
    // second as a problem comes after it. A radio's alert changes are few: one pass over them.
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT t, kind, text, rule FROM events WHERE radio = ? AND kind IN (?, ?) AND t < ? "
                                 "ORDER BY t, kind"));
    query.addBindValue(radio);
    query.addBindValue(static_cast<int>(HistoryEventKind::Problem));
    query.addBindValue(static_cast<int>(HistoryEventKind::Recovery));
    query.addBindValue(before);
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read the open alerts"), query.lastError()));
    // Keyed on the rule, each later row overwrites the earlier, so every rule keeps only its last
    // problem or recovery.
    std::map<QString, HistoryEvent> last;
    while (query.next()) {
        const auto kind = static_cast<HistoryEventKind>(query.value(1).toInt());
        last[query.value(3).toString()] =
            HistoryEvent{host, query.value(0).toLongLong(), kind, query.value(2).toString(), query.value(3).toString()};
    }
    std::vector<HistoryEvent> open;
    for (auto &[rule, event] : last)
        if (event.kind == HistoryEventKind::Problem)
            open.push_back(std::move(event));
    // The open problems are returned in the order they opened.
    std::ranges::sort(open, {}, &HistoryEvent::at);
    return open;
}

// An unknown host gives an empty series that still carries the asked range.
std::expected<HistorySeries, QString> SqliteHistoryStore::read(const QString &host, HistoryTime from, HistoryTime to)
{
    HistorySeries series;
    series.host = host;
    series.from = from;
    series.to = to;
    const auto radio = radioId(host, false);
    if (!radio)
        return std::unexpected(radio.error());
    if (*radio < 0)
        return series;

    // With no samples the first sample counts as `to + 1`, so summaries cover the whole range.
    if (to - from <= kLongestFullResolutionRange) {
        series.resolution = HistoryResolution::Full;
        auto samples = readSamples(*radio, from, to);
        if (!samples)
            return std::unexpected(samples.error());
        // What was already thinned shows as summaries before the first sample.
        const HistoryTime firstSample = samples->empty() ? to + 1 : samples->front().at;
        if (firstSample > from) {
            auto older = readSummaries(*radio, from, firstSample - 1);
            if (!older)
                return std::unexpected(older.error());
            series.points = std::move(*older);
        }
        std::ranges::move(*samples, std::back_inserter(series.points));
    } else {
        // Both lists come sorted by time; every recent bucket is merged into an equal bucket,
        // appended after the last, or placed by binary search.
        series.resolution = HistoryResolution::Summary;
        auto summaries = readSummaries(*radio, from, to);
        if (!summaries)
            return std::unexpected(summaries.error());
        auto recent = readSampleBuckets(*radio, from, to);
        if (!recent)
            return std::unexpected(recent.error());
        series.points = std::move(*summaries);
        // A bucket split by the thinning boundary is in both.
        for (HistoryPoint &p : *recent) {
            if (!series.points.empty() && series.points.back().at == p.at)
                series.points.back() = merged(series.points.back(), p);
            else if (series.points.empty() || series.points.back().at < p.at)
                series.points.push_back(std::move(p));
            else {
                auto at = std::ranges::lower_bound(series.points, p.at, {}, &HistoryPoint::at);
                if (at != series.points.end() && at->at == p.at)
                    *at = merged(*at, p);
                else
                    series.points.insert(at, std::move(p));
            }
        }
    }
    auto events = readEvents(*radio, host, from, to);
    if (!events)
        return std::unexpected(events.error());
    series.events = std::move(*events);
    // The alerts still open when the range starts.
    auto open = readOpenAlerts(*radio, host, from);
    if (!open)
        return std::unexpected(open.error());
    series.openAtStart = std::move(*open);
    return series;
}

// Reads every summary, sample and event of the radio; no open alerts are read, and the range is
// taken from the first and last point.
std::expected<HistorySeries, QString> SqliteHistoryStore::readAll(const QString &host)
{
    HistorySeries series;
    series.host = host;
    series.resolution = HistoryResolution::Full;
    const auto radio = radioId(host, false);
    if (!radio)
        return std::unexpected(radio.error());
    if (*radio < 0)
        return series;
    // The largest hour an int32 holds, in seconds, so readSummaries' hour bounds still fit.
    constexpr HistoryTime kEver = std::numeric_limits<qint32>::max() * qint64(3600);
    auto summaries = readSummaries(*radio, -kEver, kEver);
    if (!summaries)
        return std::unexpected(summaries.error());
    auto samples = readSamples(*radio, -kEver, kEver);
    if (!samples)
        return std::unexpected(samples.error());
    auto events = readEvents(*radio, host, -kEver, kEver);
    if (!events)
        return std::unexpected(events.error());
    series.points = std::move(*summaries);
    std::ranges::move(*samples, std::back_inserter(series.points));
    // The stable sort keeps a summary ahead of a sample at the same time.
    std::ranges::stable_sort(series.points, {}, &HistoryPoint::at);
    series.events = std::move(*events);
    if (!series.points.empty()) {
        series.from = series.points.front().at;
        series.to = series.points.back().at;
    }
    return series;
}

// Groups points by hour, floors each to its bucket start, merges each hour with the blob already
// stored and rewrites the whole hour row.
std::expected<void, QString> SqliteHistoryStore::writeSummaries(qint64 radio, const std::vector<HistoryPoint> &points)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery existing(db);
    existing.prepare(QStringLiteral("SELECT buckets FROM summaries WHERE radio = ? AND hour = ?"));
    QSqlQuery write(db);
    write.prepare(QStringLiteral("INSERT OR REPLACE INTO summaries(radio, hour, buckets) VALUES(?, ?, ?)"));

    auto writeHour = [&](qint64 hour, std::vector<HistoryPoint> buckets) -> std::expected<void, QString> {
        existing.bindValue(0, radio);
        existing.bindValue(1, hour);
        if (!existing.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot read a summary"), existing.lastError()));
        if (existing.next()) {
            for (const HistoryPoint &old : decodeBuckets(hour, existing.value(0).toByteArray())) {
                auto same = std::ranges::find(buckets, old.at, &HistoryPoint::at);
                if (same != buckets.end())
                    *same = merged(old, *same);
                else
                    buckets.push_back(old);
            }
            std::ranges::sort(buckets, {}, &HistoryPoint::at);
        }
        // The read of the hour row is finished before that row is rewritten.
        existing.finish();
        QByteArray bytes;
        bytes.reserve(static_cast<qsizetype>(buckets.size()) * kBucketBytes);
        for (const HistoryPoint &p : buckets)
            encodeBucket(bytes, static_cast<int>((p.at - hour * 3600) / kSummarySeconds), p);
        write.bindValue(0, radio);
        write.bindValue(1, hour);
        write.bindValue(2, bytes);
        if (!write.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot write a summary"), write.lastError()));
        return {};
    };

    std::vector<HistoryPoint> hourBuckets;
    qint64 currentHour = 0;
    for (const HistoryPoint &p : points) {
        // floorTo puts a negative time in the earlier hour.
        const qint64 hour = floorTo(p.at, 3600) / 3600;
        if (!hourBuckets.empty() && hour != currentHour) {
            if (auto done = writeHour(currentHour, std::exchange(hourBuckets, {})); !done)
                return done;
        }
        currentHour = hour;
        HistoryPoint bucket = p;
        bucket.at = floorTo(p.at, kSummarySeconds);
        hourBuckets.push_back(bucket);
    }
    if (!hourBuckets.empty())
        return writeHour(currentHour, std::move(hourBuckets));
    return {};
}

std::expected<void, QString> SqliteHistoryStore::appendSummaries(const QString &host,
                                                                 const std::vector<HistoryPoint> &points)
{
    return appendSummaries(std::vector<RadioSummaries>{{host, points}});
}

// All radios go in one transaction: any failure rolls back every radio and restores the cache.
std::expected<void, QString> SqliteHistoryStore::appendSummaries(const std::vector<RadioSummaries> &radios)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot begin"), db.lastError()));
    const QHash<QString, qint64> knownIds = radioIds;
    std::expected<void, QString> done;
    for (const auto &[host, points] : radios) {
        const auto radio = radioId(host, true);
        done = radio ? writeSummaries(*radio, points) : std::unexpected(radio.error());
        if (!done)
            break;
    }
    if (done && !db.commit())
        done = std::unexpected(sqlError(QStringLiteral("cannot commit"), db.lastError()));
    if (!done) {
        db.rollback();
        radioIds = knownIds;
    }
    return done;
}

// Merges recent into samples first, then summarises at most about six hours of backlog. Example:
// oldest sample at 10:20, cutoff 20:00: the limit is 16:00, samples before it become summaries and
// are deleted, and `more` is set. `more` is only ever set here, never cleared.
std::expected<int, QString> SqliteHistoryStore::thinRadio(qint64 radio, HistoryTime cutoff, HistoryTime dropBefore,
                                                          bool &more)
{
    if (auto moved = mergeRecent(radio); !moved)
        return std::unexpected(moved.error());
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    int summarised = 0;
    QSqlQuery oldest(db);
    oldest.prepare(QStringLiteral("SELECT min(t) FROM (SELECT min(t) AS t FROM samples WHERE radio = ? "
                                  "UNION ALL SELECT min(t) FROM recent WHERE radio = ?)"));
    oldest.bindValue(0, radio);
    oldest.bindValue(1, radio);
    if (!oldest.exec() || !oldest.next())
        return std::unexpected(sqlError(QStringLiteral("cannot find the oldest sample"), oldest.lastError()));
    const QVariant first = oldest.value(0);
    oldest.finish();
    if (!first.isNull() && first.toLongLong() < cutoff) {
        const HistoryTime limit = std::min(cutoff, floorTo(first.toLongLong(), 3600) + kBacklogSecondsPerChunk);
        // Everything before the limit is summarised, however old.
        auto buckets = readSampleBuckets(radio, std::numeric_limits<qint32>::min(), limit - 1);
        if (!buckets)
            return std::unexpected(buckets.error());
        for (const HistoryPoint &p : *buckets)
            summarised += p.samples;
        if (auto written = writeSummaries(radio, *buckets); !written)
            return std::unexpected(written.error());
        for (const char *statement :
             {"DELETE FROM samples WHERE radio = ? AND t < ?", "DELETE FROM recent WHERE radio = ? AND t < ?"}) {
            QSqlQuery remove(db);
            remove.prepare(QString::fromLatin1(statement));
            remove.addBindValue(radio);
            remove.addBindValue(limit);
            if (!remove.exec())
                return std::unexpected(sqlError(QStringLiteral("cannot remove thinned samples"), remove.lastError()));
        }
        more = more || limit < cutoff;
    }
    // An hour's row goes once all of it is older than the retention.
    const qint64 lastDroppedHour = floorTo(dropBefore, 3600) / 3600 - 1;
    for (const auto &[statement, bound] :
         {std::pair{QStringLiteral("DELETE FROM summaries WHERE radio = ? AND hour <= ?"), lastDroppedHour},
          std::pair{QStringLiteral("DELETE FROM events WHERE radio = ? AND t < ?"), dropBefore}}) {
        QSqlQuery drop(db);
        drop.prepare(statement);
        drop.addBindValue(radio);
        drop.addBindValue(bound);
        if (!drop.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot drop old history"), drop.lastError()));
    }
    return summarised;
}

// Runs inside the caller's transaction, so the copy and the delete commit together; a row already
// in samples at the same time is replaced.
std::expected<void, QString> SqliteHistoryStore::mergeRecent(qint64 radio)
{
    // Chunks go in radio order, so a pass walks the clustered table's leaves front to back.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    for (const char *statement : {"INSERT OR REPLACE INTO samples(radio, t, reachable, snr, stations, mcs, power, "
                                  "readings) SELECT radio, t, reachable, snr, stations, mcs, power, readings "
                                  "FROM recent WHERE radio = ? ORDER BY t",
                                  "DELETE FROM recent WHERE radio = ?"}) {
        QSqlQuery move(db);
        move.prepare(QString::fromLatin1(statement));
        move.addBindValue(radio);
        if (!move.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot move recent samples"), move.lastError()));
    }
    return {};
}

// The newest second of any kind of history, a summary hour counting as its last second; nothing at
// all gives nullopt.
std::expected<std::optional<HistoryTime>, QString> SqliteHistoryStore::newestTime()
{
    // Per radio, each a seek at the end of its range; `recent` is clustered by time.
    QSqlQuery newest(QSqlDatabase::database(connection, false));
    if (!newest.exec(QStringLiteral(
            "SELECT max(m) FROM (SELECT max(t) AS m FROM recent "
            "UNION ALL SELECT (SELECT max(t) FROM samples WHERE radio = r.id) FROM radios r "
            "UNION ALL SELECT (SELECT max(hour) FROM summaries WHERE radio = r.id) * 3600 + 3599 FROM radios r "
            "UNION ALL SELECT (SELECT max(t) FROM events WHERE radio = r.id) FROM radios r)")) ||
        !newest.next())
        return std::unexpected(sqlError(QStringLiteral("cannot find the newest history"), newest.lastError()));
    const QVariant value = newest.value(0);
    return value.isNull() ? std::nullopt : std::optional<HistoryTime>(value.toLongLong());
}

std::expected<ThinningResult, QString> SqliteHistoryStore::thin(HistoryTime now)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // The ages count on the history's own time: a clock set ahead (a field laptop with a flat
    // clock battery) would otherwise turn the samples into summaries and drop everything.
    // Taken once per pass, so the chunks of a pass agree.
    if (thinCursor == 0 || !passTime) {
        const auto newest = newestTime();
        if (!newest)
            return std::unexpected(newest.error());
        if (!*newest) {
            thinCursor = 0;
            passTime.reset();
            return ThinningResult{};
        }
        // Warns when the clock is more than 60 s behind the newest history.
        if (now < **newest - 60)
            qCWarning(lcHistory).noquote()
                << QStringLiteral("The clock (%1) is behind the newest history (%2): thinning keeps what it holds")
                       .arg(QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate),
                            QDateTime::fromSecsSinceEpoch(**newest, Qt::UTC).toString(Qt::ISODate));
        // A clock set ahead is held back to the newest history.
        passTime = std::min(now, **newest);
    }
    // A clock set back during a pass lowers the anchor for the remaining chunks.
    const HistoryTime anchor = std::min(now, *passTime);
    // Whole hours only, so every summary row is written once.
    const HistoryTime cutoff = floorTo(anchor - kFullResolutionSeconds, 3600);
    const HistoryTime dropBefore = anchor - kSummaryRetentionSeconds;
    std::vector<qint64> ids;
    {
        QSqlQuery radios(db);
        radios.setForwardOnly(true);
        // One id more than a chunk takes shows whether radios remain and where the next chunk
        // starts.
        radios.prepare(
            QStringLiteral("SELECT id FROM radios WHERE id >= ? ORDER BY id LIMIT %1").arg(kRadiosPerChunk + 1));
        radios.addBindValue(thinCursor);
        if (!radios.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot list radios"), radios.lastError()));
        while (radios.next())
            ids.push_back(radios.value(0).toLongLong());
    }
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot begin thinning"), db.lastError()));
    ThinningResult result;
    std::size_t done = 0;
    bool backlog = false;
    for (; done < ids.size() && done < static_cast<std::size_t>(kRadiosPerChunk); ++done) {
        bool radioMore = false;
        const auto summarised = thinRadio(ids[done], cutoff, dropBefore, radioMore);
        if (!summarised) {
            db.rollback();
            return std::unexpected(summarised.error());
        }
        result.samplesSummarised += *summarised;
        // Breaks without counting the radio, so the next chunk starts with it again.
        if (radioMore) {
            backlog = true; // this radio again next chunk
            break;
        }
        // The sample limit counts this radio as done, so the next chunk starts after it.
        if (result.samplesSummarised >= kSamplesPerChunk) {
            ++done;
            break;
        }
    }
    if (!db.commit()) {
        db.rollback();
        return std::unexpected(sqlError(QStringLiteral("cannot commit thinning"), db.lastError()));
    }
    // Example: 41 ids listed and 40 thinned: the cursor moves to the 41st; fewer listed and all
    // thinned ends the pass.
    if (backlog) {
        thinCursor = ids[done];
        result.more = true;
    } else if (done < ids.size()) {
        thinCursor = ids[done];
        result.more = true;
    } else {
        thinCursor = 0;
        passTime.reset();
        result.more = false;
    }
    qCDebug(lcHistory) << "thinned" << result.samplesSummarised << "samples, more:" << result.more;
    return result;
}

// Every table of the radio goes in one transaction; the cache entry is dropped only after the
// commit.
std::expected<void, QString> SqliteHistoryStore::removeRadio(const QString &host)
{
    const auto radio = radioId(host, false);
    if (!radio)
        return std::unexpected(radio.error());
    if (*radio < 0)
        return {};
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot begin"), db.lastError()));
    for (const char *statement : {"DELETE FROM samples WHERE radio = ?", "DELETE FROM recent WHERE radio = ?",
                                  "DELETE FROM summaries WHERE radio = ?", "DELETE FROM events WHERE radio = ?",
                                  "DELETE FROM radios WHERE id = ?"}) {
        QSqlQuery remove(db);
        remove.prepare(QString::fromLatin1(statement));
        remove.addBindValue(*radio);
        if (!remove.exec()) {
            db.rollback();
            return std::unexpected(sqlError(QStringLiteral("cannot remove a radio's history"), remove.lastError()));
        }
    }
    if (!db.commit()) {
        db.rollback();
        return std::unexpected(sqlError(QStringLiteral("cannot commit"), db.lastError()));
    }
    radioIds.remove(host);
    return {};
}

// Removes any history already under the new name first, so the host stays unique; the cache
// forgets both names and the next lookup reads the table.
std::expected<void, QString> SqliteHistoryStore::renameRadio(const QString &from, const QString &to)
{
    if (from == to)
        return {};
    const auto radio = radioId(from, false);
    if (!radio)
        return std::unexpected(radio.error());
    if (*radio < 0)
        return {};
    if (auto dropped = removeRadio(to); !dropped)
        return dropped;
    QSqlQuery rename(QSqlDatabase::database(connection, false));
    rename.prepare(QStringLiteral("UPDATE radios SET host = ? WHERE id = ?"));
    rename.addBindValue(to);
    rename.addBindValue(*radio);
    if (!rename.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot move a radio's history"), rename.lastError()));
    radioIds.remove(from);
    radioIds.remove(to);
    return {};
}

} // namespace VelkorGUI
