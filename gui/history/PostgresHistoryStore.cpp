/*
 * Keeps the radio history in a PostgreSQL database that several recorders share. Samples are kept
 * at full resolution in one partition of `samples` per day, alongside 5-minute summaries, events
 * and a store_state table holding the thinning watermark ('thinned_before') and the newest time
 * written. The public calls go through ensureConnected, which reconnects after a call marked the
 * connection broken; reconnecting rechecks the schema, reloads the partition list and registers
 * the recorder again. A batch holds a share lock on the watermark row while thin takes that row
 * for update, so samples older than the watermark go straight into summaries and reads join
 * summaries below the watermark with samples above it. Advisory locks let only one recorder change
 * the schema or thin at a time.
 */
#include "PostgresHistoryStore.h"

#include "HistoryLog.h"
#include "StationReadingCodec.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>

namespace VelkorGUI {

namespace {

// A sample's partition is its time floored to whole days, so day 0 covers [0, 86400).
constexpr qint64 kDaySeconds = 86400;
// How much of the thinning backlog one chunk takes on, so an append waits for at most one chunk.
constexpr qint64 kBacklogSecondsPerChunk = 6 * 3600;
// Held inside a transaction while it changes the schema or adds a partition, so that
// collectors starting together do not race.
constexpr qint64 kSchemaLock = 0x51'4d'48'53; // "QMHS"
// Held by the one recorder that thins; the others skip their pass rather than queue up behind it.
constexpr qint64 kThinningLock = 0x51'4d'54'48; // "QMTH"
// Samples this far ahead of the clock mean the clock is behind; said once.
constexpr qint64 kClockSlackSeconds = 300;

// Shared by every store in the process so that each gets its own Qt connection name. Relaxed
// ordering is enough because only uniqueness matters.
QAtomicInteger<quint64> connectionCounter;

// Joins what failed with the driver's message, trimmed of surrounding whitespace.
QString sqlError(const QString &what, const QSqlError &error)
{
    return QStringLiteral("%1: %2").arg(what, error.text().trimmed());
}

// Floors toward negative infinity, unlike C++ division, which truncates toward zero.
// floorTo(90000, 86400) is 86400, and floorTo(-1, 86400) is -86400, so t = -1 lands in day -1
// rather than day 0.
qint64 floorTo(qint64 value, qint64 step)
{
    return value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
}

// Shorter text passes unchanged; longer text is cut to kMaxHistoryTextChars characters before it
// is stored or compared.
QString cappedText(const QString &text)
{
    return text.size() > kMaxHistoryTextChars ? text.left(kMaxHistoryTextChars) : text;
}

// Negative days take the "m" form so the name stays a plain identifier. Day 19000 gives
// samples_d19000 and day -3 gives samples_m3.
QString partitionName(qint64 day)
{
    return day >= 0 ? QStringLiteral("samples_d%1").arg(day) : QStringLiteral("samples_m%1").arg(-day);
}

// The inverse of partitionName. mid(9) skips the nine-character prefix. Other child tables, or a
// tail that is not a number, give nullopt, so samplePartitions ignores them.
std::optional<qint64> partitionDay(const QString &name)
{
    bool ok = false;
    if (name.startsWith(QLatin1String("samples_d"))) {
        const qint64 day = name.mid(9).toLongLong(&ok);
        return ok ? std::optional(day) : std::nullopt;
    }
    if (name.startsWith(QLatin1String("samples_m"))) {
        const qint64 day = name.mid(9).toLongLong(&ok);
        return ok ? std::optional(-day) : std::nullopt;
    }
    return std::nullopt;
}

// Array literals for unnest(): one round trip per batch instead of one per sample. Only
// numbers and hex digits go in, so no element needs quoting.
class ArrayText {
public:
    void add(qint64 value) { next() += QString::number(value); }
    // An empty optional becomes a NULL element, which the ::smallint[] cast reads as SQL NULL.
    void add(const std::optional<int> &value) { next() += value ? QString::number(*value) : QStringLiteral("NULL"); }
    // t and f are boolean literals that the ::boolean[] cast accepts.
    void add(bool value) { next() += value ? QLatin1Char('t') : QLatin1Char('f'); }
    // An empty encoding is stored as a NULL element, not as an empty bytea.
    void addBytes(const QByteArray &bytes)
    {
        // The array parser turns \\ into \, which bytea's hex input then expects.
        next() += bytes.isEmpty() ? QStringLiteral("NULL")
                                  : QStringLiteral("\"\\\\x%1\"").arg(QString::fromLatin1(bytes.toHex()));
    }
    // With no elements this gives "{}", an empty array, so unnest yields no rows.
    QString text() const { return QLatin1Char('{') + body + QLatin1Char('}'); }

private:
    // Puts a comma before every element except the first, then hands back the body for the caller
    // to append to.
    QString &next()
    {
        if (!body.isEmpty())
            body += QLatin1Char(',');
        return body;
    }
    QString body;
};

// Rebuilds a spread from the count, min, max and sum of a column. A count of 0 (every value NULL)
// returns the default spread and avoids dividing by zero. A count of 4 with a sum of 100 gives a
// mean of 25.
ValueSpread spreadOf(const QVariant &count, const QVariant &min, const QVariant &max, const QVariant &sum)
{
    ValueSpread spread;
    spread.count = count.toInt();
    if (spread.count == 0)
        return spread;
    spread.min = min.toDouble();
    spread.max = max.toDouble();
    spread.mean = sum.toDouble() / spread.count;
    return spread;
}

// The 5-minute bucket of `t`, in SQL.
const QString kBucketOfT = QStringLiteral("(t - ((t % 300) + 300) % 300)");

// Summarises `source` (columns radio, t, reachable, snr, stations) into the summaries,
// merging with what a bucket already holds; answers how many samples went in.
QString summariseInto(const QString &source)
{
    // The agg step groups `source` by radio and bucket. The upsert adds counts and sums, and
    // combines min and max with LEAST and GREATEST, which skip NULLs, so a bucket stays right as
    // more samples arrive. The bucket expression floors negative times too: t = -1 gives -1 - ((-1
    // % 300 + 300) % 300) = -300. `source` is pasted in as text, and its placeholders are the only
    // ones in the statement.
    return QStringLiteral(
               "WITH agg AS (SELECT radio, %1 AS b, count(*) AS n, count(*) FILTER (WHERE reachable) AS r, "
               "count(snr) AS sn, min(snr) AS smin, max(snr) AS smax, COALESCE(sum(snr), 0) AS ssum, "
               "count(stations) AS tn, min(stations) AS tmin, max(stations) AS tmax, "
               "COALESCE(sum(stations), 0) AS tsum FROM %2 GROUP BY radio, b), "
               "ins AS (INSERT INTO summaries AS s (radio, t, samples, reachable, snr_n, snr_min, snr_max, snr_sum, "
               "st_n, st_min, st_max, st_sum) SELECT radio, b, n, r, sn, smin, smax, ssum, tn, tmin, tmax, tsum "
               "FROM agg ON CONFLICT (radio, t) DO UPDATE SET samples = s.samples + EXCLUDED.samples, "
               "reachable = s.reachable + EXCLUDED.reachable, snr_n = s.snr_n + EXCLUDED.snr_n, "
               "snr_min = LEAST(s.snr_min, EXCLUDED.snr_min), snr_max = GREATEST(s.snr_max, EXCLUDED.snr_max), "
               "snr_sum = s.snr_sum + EXCLUDED.snr_sum, st_n = s.st_n + EXCLUDED.st_n, "
               "st_min = LEAST(s.st_min, EXCLUDED.st_min), st_max = GREATEST(s.st_max, EXCLUDED.st_max), "
               "st_sum = s.st_sum + EXCLUDED.st_sum) "
               "SELECT COALESCE(sum(n), 0) FROM agg")
        .arg(kBucketOfT, source);
}

} // namespace

// Only stores the settings; the session is opened by connect, called from open.
PostgresHistoryStore::PostgresHistoryStore(QString connectionName, PostgresTarget target, QString recorder, Role role)
    : connection(std::move(connectionName)), target(std::move(target)), recorder(std::move(recorder)), role(role)
{
}

// The handle lives in its own block so it is released before removeDatabase, which Qt expects once
// no handle to the connection remains.
PostgresHistoryStore::~PostgresHistoryStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// The rollback keeps the session from staying inside a failed transaction before the next call
// reconnects.
void PostgresHistoryStore::dropConnection()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (db.isOpen())
        db.rollback();
    // A lost connection stays lost in the driver: the next call connects afresh.
    broken = true;
}

// Each store gets its own connection name from the counter, so several stores can coexist. When
// connect fails, the returned error destroys the store, and its destructor removes the named
// connection again.
std::expected<std::unique_ptr<PostgresHistoryStore>, QString>
PostgresHistoryStore::open(const PostgresTarget &target, const QString &recorder, Role role)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return std::unexpected(QStringLiteral("the PostgreSQL driver of Qt SQL (QPSQL) is not installed"));
    const QString name = QStringLiteral("quillmast-pg-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<PostgresHistoryStore> store(new PostgresHistoryStore(name, target, recorder, role));
    QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (auto connected = store->connect(); !connected)
        return std::unexpected(connected.error());
    return store;
}

// Closes any open session first so that reconnecting starts clean. It then sets up the session,
// checks or upgrades the schema, reloads the partition list and registers this recorder. broken is
// cleared only after every step succeeded.
std::expected<void, QString> PostgresHistoryStore::connect()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (db.isOpen())
        db.close();
    configureConnection(db, target);
    if (!db.open())
        return std::unexpected(sqlError(QStringLiteral("cannot connect to %1").arg(target.display()), db.lastError()));
    QSqlQuery setup(db);
    // Quiet about the IF NOT EXISTS that find what they look for.
    if (!setup.exec(QStringLiteral("SET application_name = 'quillmast'")) ||
        !setup.exec(QStringLiteral("SET client_min_messages = warning")))
        return std::unexpected(sqlError(QStringLiteral("cannot set up the session"), setup.lastError()));
    if (auto schema = createSchema(); !schema)
        return schema;
    // The caches are rebuilt, since other recorders may have removed radios or dropped days
    // meanwhile.
    radioIds.clear();
    knownDays.clear();
    auto days = samplePartitions();
    if (!days)
        return std::unexpected(days.error());
    knownDays = QSet<qint64>(days->begin(), days->end());

    QSqlQuery me(db);
    // A recorder name seen before keeps its id and first_seen, and only last_seen moves. The DO
    // UPDATE makes RETURNING give the id in both cases.
    me.prepare(QStringLiteral("INSERT INTO collectors(name, kind, first_seen, last_seen) VALUES(?, ?, ?, ?) "
                              "ON CONFLICT (name) DO UPDATE SET last_seen = EXCLUDED.last_seen RETURNING id"));
    // Registration uses this computer's clock, in whole seconds, unlike the heartbeats.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    me.addBindValue(cappedText(recorder));
    // collectorStates and radiosCoveredSince count only rows of kind 'collector'.
    me.addBindValue(role == Role::Collector ? QStringLiteral("collector") : QStringLiteral("desktop"));
    me.addBindValue(now);
    me.addBindValue(now);
    if (!me.exec() || !me.next())
        return std::unexpected(sqlError(QStringLiteral("cannot register this recorder"), me.lastError()));
    recorderId = me.value(0).toLongLong();
    broken = false;
    return {};
}

// Costs no round trip when the connection is not marked broken. A connection that died unnoticed
// shows only when the next query fails; check() is the call that actually pings.
std::expected<void, QString> PostgresHistoryStore::ensureConnected()
{
    if (!broken)
        return {};
    qCInfo(lcHistory).noquote() << "Connecting again to" << target.display();
    return connect();
}

// Reconnects first if needed. A failed ping marks the connection broken so the next call
// reconnects.
std::expected<void, QString> PostgresHistoryStore::check()
{
    if (auto connected = ensureConnected(); !connected)
        return connected;
    QSqlQuery ping(QSqlDatabase::database(connection, false));
    if (!ping.exec(QStringLiteral("SELECT 1"))) {
        broken = true;
        return std::unexpected(sqlError(QStringLiteral("the database does not answer"), ping.lastError()));
    }
    return {};
}

// Runs in one transaction under an advisory lock that lasts until commit or rollback, so recorders
// starting together upgrade one after another. Each step runs only when the stored version is
// below it, and a failure rolls back every step along with its version row.
std::expected<void, QString> PostgresHistoryStore::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return std::unexpected(sqlError(QStringLiteral("cannot begin the schema check"), db.lastError()));
    auto fail = [&](const QString &what, const QSqlError &error) -> std::expected<void, QString> {
        db.rollback();
        return std::unexpected(sqlError(what, error));
    };
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock)))
        return fail(QStringLiteral("cannot lock the schema"), query.lastError());
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS quillmast_schema(version integer NOT NULL)")))
        return fail(QStringLiteral("cannot create the schema version table"), query.lastError());
    if (!query.exec(QStringLiteral("SELECT max(version) FROM quillmast_schema")) || !query.next())
        return fail(QStringLiteral("cannot read the schema version"), query.lastError());
    // An empty version table gives a NULL maximum, read as 0, so every step runs.
    const int found = query.value(0).isNull() ? 0 : query.value(0).toInt();
    // A schema newer than kSchemaVersion is refused rather than written in an unknown layout.
    if (found > kSchemaVersion) {
        db.rollback();
        return std::unexpected(
            QStringLiteral("the shared history was written by a newer version (schema %1)").arg(found));
    }
    // Each step moves one version up and only ever adds; none drops data.
    if (found < 1) {
        // samples is partitioned by range of t. A row whose day has no partition cannot be
        // inserted, which is why ensurePartitions runs before every insert. Both store_state rows
        // start as NULL, which thin and thinnedBefore read as "nothing thinned" and "nothing
        // written".
        for (const char *statement : {
                 "CREATE TABLE IF NOT EXISTS collectors(id serial PRIMARY KEY, name text NOT NULL UNIQUE,"
                 " kind text NOT NULL, first_seen bigint NOT NULL, last_seen bigint NOT NULL)",
                 "CREATE TABLE IF NOT EXISTS radios(id serial PRIMARY KEY, host text NOT NULL UNIQUE)",
                 "CREATE TABLE IF NOT EXISTS samples(radio integer NOT NULL, t bigint NOT NULL,"
                 " collector integer NOT NULL, reachable boolean NOT NULL, snr smallint, stations smallint,"
                 " mcs smallint, power smallint, readings bytea, PRIMARY KEY(radio, t)) PARTITION BY RANGE (t)",
                 // Rows arrive in time order, so a block-range index finds the last minutes cheaply.
                 "CREATE INDEX IF NOT EXISTS samples_by_time ON samples USING brin(t) WITH (pages_per_range = 16)",
                 "CREATE TABLE IF NOT EXISTS summaries(radio integer NOT NULL, t bigint NOT NULL,"
                 " samples integer NOT NULL, reachable integer NOT NULL, snr_n integer NOT NULL, snr_min smallint,"
                 " snr_max smallint, snr_sum bigint NOT NULL, st_n integer NOT NULL, st_min smallint,"
                 " st_max smallint, st_sum bigint NOT NULL, PRIMARY KEY(radio, t))",
                 "CREATE INDEX IF NOT EXISTS summaries_by_time ON summaries USING brin(t)",
                 // An event is its radio, time, kind and rule: two rules changing in the same second
                 // are two events, and a batch written twice is one.
                 "CREATE TABLE IF NOT EXISTS events(radio integer NOT NULL, t bigint NOT NULL, kind smallint NOT NULL,"
                 " rule text NOT NULL, text text NOT NULL, collector integer NOT NULL,"
                 " PRIMARY KEY(radio, t, kind, rule))",
                 "CREATE INDEX IF NOT EXISTS events_by_time ON events(t)",
                 "CREATE TABLE IF NOT EXISTS store_state(name text PRIMARY KEY, value bigint)",
                 "INSERT INTO store_state(name, value) VALUES('thinned_before', NULL), ('newest', NULL)"
                 " ON CONFLICT (name) DO NOTHING",
                 "INSERT INTO quillmast_schema(version) VALUES(1)",
             }) {
            if (!query.exec(QString::fromLatin1(statement)))
                return fail(QStringLiteral("cannot create the schema"), query.lastError());
        }
    }
    // Version 2 adds the heartbeat column that PostgresCollectors.cpp reads and writes.
    if (found < 2) {
        // Heartbeats of the collectors sharing one fleet.
        for (const char *statement : {
                 "ALTER TABLE collectors ADD COLUMN IF NOT EXISTS heartbeat timestamptz",
                 "INSERT INTO quillmast_schema(version) VALUES(2)",
             }) {
            if (!query.exec(QString::fromLatin1(statement)))
                return fail(QStringLiteral("cannot upgrade the schema"), query.lastError());
        }
    }
    // These statements run in the same transaction and roll back with the others on failure.
    if (found < 3) {
        for (const QString &statement : acknowledgementSchema())
            if (!query.exec(statement))
                return fail(QStringLiteral("cannot add acknowledgements to the schema"), query.lastError());
    }
    // The commit also releases the schema lock.
    if (!db.commit())
        return fail(QStringLiteral("cannot commit the schema"), db.lastError());
    return {};
}

// Lists the child tables of samples from the catalog and maps their names back to days. The days
// are sorted ascending because thin takes front() as the oldest day and stops dropping at the
// first day not fully summarised.
std::expected<std::vector<qint64>, QString> PostgresHistoryStore::samplePartitions()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(QStringLiteral("SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
                                   "WHERE i.inhparent = 'samples'::regclass")))
        return std::unexpected(sqlError(QStringLiteral("cannot list the sample partitions"), query.lastError()));
    std::vector<qint64> days;
    while (query.next())
        if (const auto day = partitionDay(query.value(0).toString()))
            days.push_back(*day);
    std::ranges::sort(days);
    return days;
}

// Hits come from the cache. With create set, the host is upserted; without it, the host is only
// looked up, and an unknown host answers -1, which is not cached, so a later create still works.
std::expected<qint64, QString> PostgresHistoryStore::radioId(const QString &host, bool create)
{
    if (const auto cached = radioIds.constFind(host); cached != radioIds.cend())
        return *cached;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    if (create) {
        // The no-op update makes RETURNING answer for a host another recorder added.
        query.prepare(QStringLiteral(
            "INSERT INTO radios(host) VALUES(?) ON CONFLICT (host) DO UPDATE SET host = EXCLUDED.host RETURNING id"));
        query.addBindValue(cappedText(host));
    } else {
        query.prepare(QStringLiteral("SELECT id FROM radios WHERE host = ?"));
        query.addBindValue(cappedText(host));
    }
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot look up a radio"), query.lastError()));
    // Reached only by the plain lookup, because the upsert with RETURNING always yields a row.
    if (!query.next())
        return -1;
    const qint64 id = query.value(0).toLongLong();
    radioIds.insert(host, id);
    return id;
}

// Adds a partition for each day not yet known. The schema lock is taken once, at the first unknown
// day. It is called inside append's transaction, so the lock holds until the batch ends and the
// new partitions roll back with it. Day 19000 gets FROM (1641600000) TO (1641686400), with the
// upper bound excluded.
std::expected<void, QString> PostgresHistoryStore::ensurePartitions(const QSet<qint64> &days)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    bool locked = false;
    for (qint64 day : days) {
        if (knownDays.contains(day))
            continue;
        if (!locked && !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock)))
            return std::unexpected(sqlError(QStringLiteral("cannot lock the schema"), query.lastError()));
        locked = true;
        // The name and bounds are numbers computed here, never text from outside.
        if (!query.exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 PARTITION OF samples FOR VALUES FROM (%2) TO (%3)")
                    .arg(partitionName(day))
                    .arg(day * kDaySeconds)
                    .arg((day + 1) * kDaySeconds)))
            return std::unexpected(sqlError(QStringLiteral("cannot add a day to the samples"), query.lastError()));
        // Noted before the commit. append restores knownDays if the batch fails.
        knownDays.insert(day);
    }
    return {};
}

// An empty batch returns without touching the connection. The caches are copied first so that a
// failed transaction, or a failed commit, puts them back as they were.
std::expected<void, QString> PostgresHistoryStore::append(const HistoryBatch &batch)
{
    if (batch.empty())
        return {};
    if (auto connected = ensureConnected(); !connected)
        return connected;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    const QHash<QString, qint64> knownIds = radioIds;
    const QSet<qint64> knownPartitions = knownDays;
    if (!db.transaction())
        return failed<void>(sqlError(QStringLiteral("cannot begin a batch"), db.lastError()));
    auto written = appendInTransaction(batch);
    if (written && !db.commit())
        written = std::unexpected(sqlError(QStringLiteral("cannot commit a batch"), db.lastError()));
    if (!written) {
        // Ids and partitions made in the rolled-back batch do not exist.
        radioIds = knownIds;
        knownDays = knownPartitions;
        return failed<void>(written.error());
    }
    return {};
}

// Steps in order: share-lock the watermark, keep one row per radio and time, split late rows from
// current ones, add partitions, bulk-insert the current rows, fold the late ones into summaries,
// write events, then move 'newest' forward.
std::expected<void, QString> PostgresHistoryStore::appendInTransaction(const HistoryBatch &batch)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // Held until the batch commits: a thinning pass waits for it and it waits for a thinning
    // pass, so a sample never lands in a range that a pass summarised without it.
    const auto watermark = thinnedBefore(true);
    if (!watermark)
        return std::unexpected(watermark.error());

    // One row per radio and time, the last recorded winning, as a sample recorded again replaces.
    std::map<std::pair<qint64, HistoryTime>, const LinkSample *> rows;
    // The minimum value means nothing has been seen yet; it is checked before 'newest' is updated.
    HistoryTime newest = std::numeric_limits<HistoryTime>::min();
    for (const LinkSample &sample : batch.samples) {
        const auto id = radioId(sample.host, true);
        if (!id)
            return std::unexpected(id.error());
        // A later sample in the batch with the same host and time overwrites the pointer, so the
        // last one wins. The map also orders the rows by radio id, then time.
        rows[{*id, sample.at}] = &sample;
        newest = std::max(newest, sample.at);
    }
    ArrayText radios, times, reachable, snrs, stations, mcs, power, readings;
    ArrayText lateRadios, lateTimes, lateReachable, lateSnrs, lateStations;
    QSet<qint64> days;
    int late = 0;
    for (const auto &[key, sample] : rows) {
        // When nothing has been thinned, the watermark is the minimum time, so no sample counts as
        // late.
        if (sample->at < *watermark) {
            // Older than what thinning has passed: straight into its summary bucket.
            lateRadios.add(key.first);
            lateTimes.add(sample->at);
            lateReachable.add(sample->reachable);
            lateSnrs.add(sample->weakestSnr);
            lateStations.add(sample->stations);
            ++late;
            continue;
        }
        // The day index of the sample, for example 90000 gives day 1.
        days.insert(floorTo(sample->at, kDaySeconds) / kDaySeconds);
        radios.add(key.first);
        times.add(sample->at);
        reachable.add(sample->reachable);
        snrs.add(sample->weakestSnr);
        stations.add(sample->stations);
        mcs.add(sample->mcs);
        power.add(sample->power);
        readings.addBytes(encodeStationReadings(sample->stationReadings));
    }
    // Partitions exist before the insert, so every current row finds its day.
    if (auto made = ensurePartitions(days); !made)
        return made;
    // Skipped when every row was late, leaving nothing for the samples table.
    if (rows.size() > static_cast<std::size_t>(late)) {
        QSqlQuery insert(db);
        // The upsert leaves one row per radio and time. A sample recorded again replaces the
        // stored one and names this recorder as its collector.
        insert.prepare(QStringLiteral(
            "INSERT INTO samples(radio, t, collector, reachable, snr, stations, mcs, power, readings) "
            "SELECT r, t, ?, a, s, n, m, p, d FROM unnest(?::integer[], ?::bigint[], ?::boolean[], ?::smallint[], "
            "?::smallint[], ?::smallint[], ?::smallint[], ?::bytea[]) AS x(r, t, a, s, n, m, p, d) "
            "ON CONFLICT (radio, t) DO UPDATE SET collector = EXCLUDED.collector, reachable = EXCLUDED.reachable, "
            "snr = EXCLUDED.snr, stations = EXCLUDED.stations, mcs = EXCLUDED.mcs, power = EXCLUDED.power, "
            "readings = EXCLUDED.readings"));
        // The collector comes first and is shared by every row. The eight arrays follow in the
        // column order of unnest.
        insert.addBindValue(recorderId);
        for (const ArrayText *column : {&radios, &times, &reachable, &snrs, &stations, &mcs, &power, &readings})
            insert.addBindValue(column->text());
        if (!insert.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot write samples"), insert.lastError()));
    }
    // Late samples never enter the samples table; they are added straight into the buckets
    // thinning has already written.
    if (late > 0) {
        QSqlQuery summarise(db);
        summarise.prepare(summariseInto(
            QStringLiteral("unnest(?::integer[], ?::bigint[], ?::boolean[], ?::smallint[], ?::smallint[]) "
                           "AS x(radio, t, reachable, snr, stations)")));
        for (const ArrayText *column : {&lateRadios, &lateTimes, &lateReachable, &lateSnrs, &lateStations})
            summarise.addBindValue(column->text());
        if (!summarise.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot summarise late samples"), summarise.lastError()));
    }

    // Prepared once and reused for each frequency change in the batch.
    QSqlQuery last(db);
    last.prepare(QStringLiteral("SELECT text FROM events WHERE radio = ? AND kind = ? AND t <= ? "
                                "ORDER BY t DESC LIMIT 1"));
    QSqlQuery event(db);
    // An event with the same radio, time, kind and rule as a stored one is kept once.
    event.prepare(QStringLiteral("INSERT INTO events(radio, t, kind, text, collector, rule) VALUES(?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT DO NOTHING"));
    for (const HistoryEvent &e : batch.events) {
        const auto id = radioId(e.host, true);
        if (!id)
            return std::unexpected(id.error());
        const QString text = cappedText(e.text);
        // A frequency seen again after a restart is no change.
        if (e.kind == HistoryEventKind::FrequencyChange) {
            // Looks up the latest event of the same kind at or before this one's time.
            last.bindValue(0, *id);
            last.bindValue(1, static_cast<int>(e.kind));
            last.bindValue(2, e.at);
            if (!last.exec())
                return std::unexpected(sqlError(QStringLiteral("cannot read the last event"), last.lastError()));
            const bool same = last.next() && last.value(0).toString() == text;
            // Releases the result so the prepared query can run again for the next event.
            last.finish();
            if (same)
                continue;
        }
        event.bindValue(0, *id);
        event.bindValue(1, e.at);
        event.bindValue(2, static_cast<int>(e.kind));
        event.bindValue(3, text);
        event.bindValue(4, recorderId);
        // An empty rule goes in as an empty string, since rule is part of the primary key.
        event.bindValue(5, e.rule.isEmpty() ? QStringLiteral("") : cappedText(e.rule)); // never NULL
        if (!event.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot write an event"), event.lastError()));
        // Events also move 'newest' forward, except a repeated frequency that was skipped.
        newest = std::max(newest, e.at);
    }

    // GREATEST(COALESCE(value, newest), newest) turns a NULL into this batch's newest and never
    // moves the value back. A stored 1000 with a batch newest of 900 stays 1000.
    if (newest != std::numeric_limits<HistoryTime>::min()) {
        QSqlQuery state(db);
        state.prepare(QStringLiteral("UPDATE store_state SET value = GREATEST(COALESCE(value, ?), ?) "
                                     "WHERE name = 'newest'"));
        state.addBindValue(newest);
        state.addBindValue(newest);
        if (!state.exec())
            return std::unexpected(sqlError(QStringLiteral("cannot note the newest sample"), state.lastError()));
    }
    return {};
}

// A missing row or a NULL value gives the minimum time, meaning nothing has been thinned. With FOR
// SHARE, this waits for a thinning pass in progress and blocks the next one's FOR UPDATE until the
// caller's transaction ends, so it only holds inside a transaction.
std::expected<HistoryTime, QString> PostgresHistoryStore::thinnedBefore(bool holdAgainstThinning)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(QStringLiteral("SELECT value FROM store_state WHERE name = 'thinned_before'") +
                    (holdAgainstThinning ? QStringLiteral(" FOR SHARE") : QString())))
        return std::unexpected(sqlError(QStringLiteral("cannot read the thinning state"), query.lastError()));
    if (!query.next() || query.value(0).isNull())
        return std::numeric_limits<HistoryTime>::min();
    return query.value(0).toLongLong();
}

// Both ends are inclusive and rows come in time order. The LEFT JOIN still returns a sample whose
// collector row is missing.
std::expected<std::vector<HistoryPoint>, QString> PostgresHistoryStore::readSamples(qint64 radio, HistoryTime from,
                                                                                    HistoryTime to)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT s.t, s.reachable, s.snr, s.stations, s.mcs, s.power, s.readings, "
                                 "s.collector, c.name FROM samples s LEFT JOIN collectors c ON c.id = s.collector "
                                 "WHERE s.radio = ? AND s.t >= ? AND s.t <= ? ORDER BY s.t"));
    query.addBindValue(radio);
    query.addBindValue(from);
    query.addBindValue(to);
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read samples"), query.lastError()));
    std::vector<HistoryPoint> points;
    while (query.next()) {
        HistoryPoint p = samplePointFromRow(query);
        // What someone else took (a collector while this laptop was off) says so.
        if (query.value(7).toLongLong() != recorderId)
            p.recordedBy = query.value(8).toString();
        points.push_back(std::move(p));
    }
    return points;
}

// 5-minute points over [from, to]: the stored summaries of the buckets that reach into
// the range and, with `withSamples`, the full-resolution samples folded into their buckets.
std::expected<std::vector<HistoryPoint>, QString> PostgresHistoryStore::readBuckets(qint64 radio, HistoryTime from,
                                                                                    HistoryTime to, bool withSamples)
{
    // Samples below the watermark are already in summaries, so only samples at or above it are
    // folded in; otherwise they would be counted twice.
    const auto watermark = thinnedBefore();
    if (!watermark)
        return std::unexpected(watermark.error());
    QString sql = QStringLiteral("SELECT b, sum(n), sum(r), sum(sn), min(smin), max(smax), sum(ssum), sum(tn), "
                                 "min(tmin), max(tmax), sum(tsum) FROM ("
                                 "SELECT t AS b, samples AS n, reachable AS r, snr_n AS sn, snr_min AS smin, "
                                 "snr_max AS smax, snr_sum AS ssum, st_n AS tn, st_min AS tmin, st_max AS tmax, "
                                 "st_sum AS tsum FROM summaries WHERE radio = ? AND t > ? AND t <= ?");
    // Each sample row is shaped as a summary of one: n is 1, the counts are 0 or 1, and min, max
    // and sum are the value itself, or 0 for a NULL sum. The outer GROUP BY then merges these rows
    // with the stored bucket of the same start.
    if (withSamples)
        sql += QStringLiteral(" UNION ALL SELECT %1, 1, reachable::integer, (snr IS NOT NULL)::integer, snr, snr, "
                              "COALESCE(snr, 0), (stations IS NOT NULL)::integer, stations, stations, "
                              "COALESCE(stations, 0) FROM samples WHERE radio = ? AND t >= ? AND t <= ?")
                   .arg(kBucketOfT);
    sql += QStringLiteral(") u GROUP BY b ORDER BY b");
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(sql);
    query.addBindValue(radio);
    // t > from - kSummarySeconds keeps a bucket that starts before `from` but reaches into the
    // range.
    query.addBindValue(from - kSummarySeconds);
    query.addBindValue(to);
    if (withSamples) {
        query.addBindValue(radio);
        query.addBindValue(std::max(from, *watermark));
        query.addBindValue(to);
    }
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read summaries"), query.lastError()));
    std::vector<HistoryPoint> points;
    while (query.next()) {
        HistoryPoint p;
        p.at = query.value(0).toLongLong();
        p.summary = true;
        p.samples = query.value(1).toInt();
        p.reachableSamples = query.value(2).toInt();
        p.snr = spreadOf(query.value(3), query.value(4), query.value(5), query.value(6));
        p.stations = spreadOf(query.value(7), query.value(8), query.value(9), query.value(10));
        points.push_back(p);
    }
    return points;
}

// Events in [from, to], ordered by time, kind and rule. A stored kind outside 0 to Recovery is
// skipped rather than cast to the enum.
std::expected<std::vector<HistoryEvent>, QString> PostgresHistoryStore::readEvents(qint64 radio, const QString &host,
                                                                                   HistoryTime from, HistoryTime to)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT t, kind, text, rule FROM events WHERE radio = ? AND t >= ? AND t <= ? ORDER BY t, kind, rule"));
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

std::expected<std::vector<HistoryEvent>, QString>
PostgresHistoryStore::readOpenAlerts(qint64 radio, const QString &host, HistoryTime before)
{
    // Per rule, the last problem or recovery before the range decides; a recovery in the same
    // second as a problem comes after it.
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    // DISTINCT ON (rule), ordered by t DESC and then kind DESC, keeps each rule's latest problem
    // or recovery strictly before `before`. The outer WHERE keeps only those still a problem. For
    // example, a problem at 100, a recovery at 200 and a problem at 300, read with before = 400,
    // leave the alert open since 300.
    query.prepare(QStringLiteral("SELECT t, text, rule FROM (SELECT DISTINCT ON (rule) t, kind, text, rule FROM events"
                                 " WHERE radio = ? AND kind IN (?, ?) AND t < ? ORDER BY rule, t DESC, kind DESC) last"
                                 " WHERE kind = ? ORDER BY t"));
    query.addBindValue(radio);
    query.addBindValue(static_cast<int>(HistoryEventKind::Problem));
    query.addBindValue(static_cast<int>(HistoryEventKind::Recovery));
    query.addBindValue(before);
    query.addBindValue(static_cast<int>(HistoryEventKind::Problem));
    if (!query.exec())
        return std::unexpected(sqlError(QStringLiteral("cannot read the open alerts"), query.lastError()));
    std::vector<HistoryEvent> open;
    while (query.next())
        open.push_back(HistoryEvent{host, query.value(0).toLongLong(), HistoryEventKind::Problem,
                                    query.value(1).toString(), query.value(2).toString()});
    return open;
}

// An unknown host gives an empty series, not an error. Short ranges read raw samples from
// max(from, watermark); if the first sample comes after `from`, the summary buckets before it fill
// the gap. Longer ranges read buckets with the samples folded in. Both add the events in the range
// and the alerts open at `from`.
std::expected<HistorySeries, QString> PostgresHistoryStore::read(const QString &host, HistoryTime from, HistoryTime to)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    HistorySeries series;
    series.host = host;
    series.from = from;
    series.to = to;
    const auto radio = radioId(host, false);
    if (!radio)
        return failed<HistorySeries>(radio.error());
    if (*radio < 0)
        return series;
    const auto watermark = thinnedBefore();
    if (!watermark)
        return failed<HistorySeries>(watermark.error());

    if (to - from <= kLongestFullResolutionRange) {
        series.resolution = HistoryResolution::Full;
        auto samples = readSamples(*radio, std::max(from, *watermark), to);
        if (!samples)
            return failed<HistorySeries>(samples.error());
        // What was already thinned shows as summaries before the first sample.
        const HistoryTime firstSample = samples->empty() ? to + 1 : samples->front().at;
        if (firstSample > from) {
            auto older = readBuckets(*radio, from, firstSample - 1, false);
            if (!older)
                return failed<HistorySeries>(older.error());
            series.points = std::move(*older);
        }
        std::ranges::move(*samples, std::back_inserter(series.points));
    } else {
        series.resolution = HistoryResolution::Summary;
        auto buckets = readBuckets(*radio, from, to, true);
        if (!buckets)
            return failed<HistorySeries>(buckets.error());
        series.points = std::move(*buckets);
    }
    auto events = readEvents(*radio, host, from, to);
    if (!events)
        return failed<HistorySeries>(events.error());
    series.events = std::move(*events);
    auto open = readOpenAlerts(*radio, host, from);
    if (!open)
        return failed<HistorySeries>(open.error());
    series.openAtStart = std::move(*open);
    return series;
}

std::expected<HistorySeries, QString> PostgresHistoryStore::readAll(const QString &host)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    HistorySeries series;
    series.host = host;
    series.resolution = HistoryResolution::Full;
    const auto radio = radioId(host, false);
    if (!radio)
        return failed<HistorySeries>(radio.error());
    if (*radio < 0)
        return series;
    const auto watermark = thinnedBefore();
    if (!watermark)
        return failed<HistorySeries>(watermark.error());
    // About 2^31 hours, 7,730,941,129,200 seconds, on both sides, so every stored time falls
    // inside the range.
    constexpr HistoryTime kEver = std::numeric_limits<qint32>::max() * qint64(3600);
    auto summaries = readBuckets(*radio, -kEver, kEver, false);
    if (!summaries)
        return failed<HistorySeries>(summaries.error());
    // Only samples at or above the watermark are read, so no time shows both as a sample and
    // inside a summary that already counts it.
    auto samples = readSamples(*radio, std::max(-kEver, *watermark), kEver);
    if (!samples)
        return failed<HistorySeries>(samples.error());
    auto events = readEvents(*radio, host, -kEver, kEver);
    if (!events)
        return failed<HistorySeries>(events.error());
    series.points = std::move(*summaries);
    std::ranges::move(*samples, std::back_inserter(series.points));
    // Merges summaries and samples into time order; at equal times, summaries stay first.
    std::ranges::stable_sort(series.points, {}, &HistoryPoint::at);
    series.events = std::move(*events);
    // With no points, from and to keep their defaults.
    if (!series.points.empty()) {
        series.from = series.points.front().at;
        series.to = series.points.back().at;
    }
    return series;
}

// Writes points as summary buckets, each time floored to kSummarySeconds. Existing buckets are
// left untouched, so importing twice does not double them. It touches neither the watermark lock
// nor the partitions, and on failure only the radio id cache is restored.
std::expected<void, QString> PostgresHistoryStore::appendSummaries(const std::vector<RadioSummaries> &radios)
{
    if (auto connected = ensureConnected(); !connected)
        return connected;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    const QHash<QString, qint64> knownIds = radioIds;
    if (!db.transaction())
        return failed<void>(sqlError(QStringLiteral("cannot begin"), db.lastError()));
    auto fail = [&](const QString &message) {
        radioIds = knownIds;
        return failed<void>(message);
    };
    QSqlQuery write(db);
    write.prepare(QStringLiteral(
        "INSERT INTO summaries(radio, t, samples, reachable, snr_n, snr_min, snr_max, snr_sum, st_n, st_min, st_max, "
        "st_sum) SELECT * FROM unnest(?::integer[], ?::bigint[], ?::integer[], ?::integer[], ?::integer[], "
        "?::smallint[], ?::smallint[], ?::bigint[], ?::integer[], ?::smallint[], ?::smallint[], ?::bigint[]) "
        "ON CONFLICT (radio, t) DO NOTHING"));
    ArrayText ids, times, counts, reachable, snrN, snrMin, snrMax, snrSum, stN, stMin, stMax, stSum;
    HistoryTime newest = std::numeric_limits<HistoryTime>::min();
    for (const auto &[host, points] : radios) {
        const auto radio = radioId(host, true);
        if (!radio)
            return fail(radio.error());
        for (const HistoryPoint &p : points) {
            // Rounds min and max to whole numbers for the smallint columns; a count of 0 stores
            // NULL instead.
            const auto rounded = [](double v) { return std::optional<int>(static_cast<int>(std::lround(v))); };
            ids.add(*radio);
            times.add(floorTo(p.at, kSummarySeconds));
            counts.add(qint64(p.samples));
            reachable.add(qint64(p.reachableSamples));
            snrN.add(qint64(p.snr.count));
            snrMin.add(p.snr.count ? rounded(p.snr.min) : std::nullopt);
            snrMax.add(p.snr.count ? rounded(p.snr.max) : std::nullopt);
            // The sum is rebuilt from mean times count, so a mean of 22.5 over 4 samples gives 90.
            snrSum.add(std::llround(p.snr.mean * p.snr.count));
            stN.add(qint64(p.stations.count));
            stMin.add(p.stations.count ? rounded(p.stations.min) : std::nullopt);
            stMax.add(p.stations.count ? rounded(p.stations.max) : std::nullopt);
            stSum.add(std::llround(p.stations.mean * p.stations.count));
            newest = std::max(newest, p.at);
        }
    }
    for (const ArrayText *column :
         {&ids, &times, &counts, &reachable, &snrN, &snrMin, &snrMax, &snrSum, &stN, &stMin, &stMax, &stSum})
        write.addBindValue(column->text());
    // The whole import goes in as one statement.
    if (!write.exec())
        return fail(sqlError(QStringLiteral("cannot write summaries"), write.lastError()));
    if (newest != std::numeric_limits<HistoryTime>::min()) {
        QSqlQuery state(db);
        state.prepare(QStringLiteral("UPDATE store_state SET value = GREATEST(COALESCE(value, ?), ?) "
                                     "WHERE name = 'newest'"));
        state.addBindValue(newest);
        state.addBindValue(newest);
        if (!state.exec())
            return fail(sqlError(QStringLiteral("cannot note the newest summary"), state.lastError()));
    }
    if (!db.commit())
        return fail(sqlError(QStringLiteral("cannot commit"), db.lastError()));
    return {};
}

// Does one chunk per call: summarise at most about six hours of samples below the cutoff, move the
// watermark, drop days that are fully summarised, and, on the last chunk only, delete what is
// older than retention. result.more asks the caller for another chunk.
std::expected<ThinningResult, QString> PostgresHistoryStore::thin(HistoryTime now)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return failed<ThinningResult>(sqlError(QStringLiteral("cannot begin thinning"), db.lastError()));
    QSqlQuery query(db);
    // One thinning at a time across every recorder on this database; the others skip theirs.
    if (!query.exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(kThinningLock)) || !query.next())
        return failed<ThinningResult>(sqlError(QStringLiteral("cannot lock the thinning"), query.lastError()));
    if (!query.value(0).toBool()) {
        // The rollback ends the transaction, and a default result goes back.
        db.rollback();
        qCDebug(lcHistory) << "another recorder is thinning; this pass is skipped";
        return ThinningResult{};
    }
    // The row lock makes the batches in flight finish first and the new ones wait.
    if (!query.exec(QStringLiteral("SELECT value FROM store_state WHERE name = 'thinned_before' FOR UPDATE")) ||
        !query.next())
        return failed<ThinningResult>(sqlError(QStringLiteral("cannot lock the thinning state"), query.lastError()));
    const QVariant stored = query.value(0);
    const bool thinnedBefore = !stored.isNull();
    // With no stored watermark, 0 is only a placeholder; the thinnedBefore flag decides.
    const HistoryTime watermarkValue = thinnedBefore ? stored.toLongLong() : 0;
    if (!query.exec(QStringLiteral("SELECT value FROM store_state WHERE name = 'newest'")) || !query.next())
        return failed<ThinningResult>(sqlError(QStringLiteral("cannot read the newest sample"), query.lastError()));
    ThinningResult result;
    // A NULL 'newest' means nothing was ever written. The commit releases both locks.
    if (query.value(0).isNull()) {
        db.commit();
        return result;
    }
    const HistoryTime newest = query.value(0).toLongLong();
    // Retention runs on the data's own time: a clock set ahead must not age what is stored;
    // one set behind keeps everything newer than it says.
    if (newest > now + kClockSlackSeconds && !std::exchange(clockWarned, true))
        qCWarning(lcHistory).noquote() << "The stored history reaches" << (newest - now)
                                       << "s beyond this computer's clock; retention follows the clock";
    // If the clock reads 10,000,000 and the newest data is 9,990,000, the anchor is 9,990,000, so
    // stale data is not aged by the clock. If the data runs ahead of the clock, the clock wins.
    const HistoryTime anchor = std::min(now, newest);
    // Flooring to the hour keeps the cutoff steady through the hour, so repeated passes agree on
    // it.
    const HistoryTime cutoff = floorTo(anchor - kFullResolutionSeconds, 3600);
    const HistoryTime dropBefore = anchor - kSummaryRetentionSeconds;

    auto days = samplePartitions();
    if (!days)
        return failed<ThinningResult>(days.error());
    // Starts at the watermark, or, on the first pass, at the oldest day's start, or at the cutoff
    // when there are no partitions.
    HistoryTime from = thinnedBefore ? watermarkValue : (days->empty() ? cutoff : days->front() * kDaySeconds);
    // Nothing is stored between the watermark and the oldest day kept.
    if (!days->empty())
        from = std::max(from, std::min(cutoff, days->front() * kDaySeconds));
    if (from < cutoff) {
        // A chunk ends six hours after the hour that `from` falls in. From 1,641,601,800, that is
        // 1,641,600,000 + 21,600 = 1,641,621,600, so a first chunk that starts mid-hour is
        // shorter.
        const HistoryTime until = std::min(cutoff, floorTo(from, 3600) + kBacklogSecondsPerChunk);
        QSqlQuery summarise(db);
        summarise.prepare(summariseInto(QStringLiteral("samples WHERE t >= ? AND t < ?")));
        summarise.addBindValue(from);
        summarise.addBindValue(until);
        if (!summarise.exec() || !summarise.next())
            return failed<ThinningResult>(sqlError(QStringLiteral("cannot summarise samples"), summarise.lastError()));
        result.samplesSummarised = summarise.value(0).toInt();
        // Frees the result before later statements run on the connection.
        summarise.finish();
        from = until;
        result.more = until < cutoff;
    }
    // Written on the first pass or whenever it moved. Appends and reads take this value as the
    // boundary between summaries and samples.
    if (!thinnedBefore || from != watermarkValue) {
        QSqlQuery state(db);
        state.prepare(QStringLiteral("UPDATE store_state SET value = ? WHERE name = 'thinned_before'"));
        state.addBindValue(from);
        if (!state.exec())
            return failed<ThinningResult>(sqlError(QStringLiteral("cannot note the thinning"), state.lastError()));
    }
    // A day goes as a whole once all of it is summarised.
    for (qint64 day : *days) {
        // Days are ascending; the loop stops at the first day that ends after `from`. With from =
        // 19001 × 86400, day 19000 ends exactly there and goes, while day 19001 stays.
        if ((day + 1) * kDaySeconds > from)
            break;
        if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(partitionName(day))))
            return failed<ThinningResult>(sqlError(QStringLiteral("cannot drop a day of samples"), query.lastError()));
        // A later sample for that day falls below the watermark and goes to summaries, so no
        // partition is needed again.
        knownDays.remove(day);
        // Counts dropped days, not rows.
        ++result.rowsDropped;
    }
    // Runs once per pass, after the last chunk.
    if (!result.more) {
        // A summary's hour goes once all of it is older than the retention, as on the embedded store.
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM summaries WHERE t < ?"));
        // Summaries go by whole hours, floored; events and acknowledgements go by exact time.
        drop.addBindValue(floorTo(dropBefore, 3600));
        if (!drop.exec())
            return failed<ThinningResult>(sqlError(QStringLiteral("cannot drop old summaries"), drop.lastError()));
        drop.prepare(QStringLiteral("DELETE FROM events WHERE t < ?"));
        drop.addBindValue(dropBefore);
        if (!drop.exec())
            return failed<ThinningResult>(sqlError(QStringLiteral("cannot drop old events"), drop.lastError()));
        drop.prepare(QStringLiteral("DELETE FROM acknowledgements WHERE at < ?"));
        drop.addBindValue(dropBefore);
        if (!drop.exec())
            return failed<ThinningResult>(
                sqlError(QStringLiteral("cannot drop old acknowledgements"), drop.lastError()));
    }
    // Publishes the watermark and the new summaries together and releases both locks.
    if (!db.commit())
        return failed<ThinningResult>(sqlError(QStringLiteral("cannot commit thinning"), db.lastError()));
    qCDebug(lcHistory) << "thinned" << result.samplesSummarised << "samples," << result.rowsDropped
                       << "days dropped, more:" << result.more;
    return result;
}

// An unknown host counts as success. Every table's rows for the radio go in one transaction, the
// radios row last, and the cache entry is dropped only after the commit.
std::expected<void, QString> PostgresHistoryStore::removeRadio(const QString &host)
{
    if (auto connected = ensureConnected(); !connected)
        return connected;
    const auto radio = radioId(host, false);
    if (!radio)
        return failed<void>(radio.error());
    if (*radio < 0)
        return {};
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return failed<void>(sqlError(QStringLiteral("cannot begin"), db.lastError()));
    for (const char *statement : {"DELETE FROM samples WHERE radio = ?", "DELETE FROM summaries WHERE radio = ?",
                                  "DELETE FROM events WHERE radio = ?", "DELETE FROM acknowledgements WHERE radio = ?",
                                  "DELETE FROM radios WHERE id = ?"}) {
        QSqlQuery remove(db);
        remove.prepare(QString::fromLatin1(statement));
        remove.addBindValue(*radio);
        if (!remove.exec())
            return failed<void>(sqlError(QStringLiteral("cannot remove a radio's history"), remove.lastError()));
    }
    if (!db.commit())
        return failed<void>(sqlError(QStringLiteral("cannot commit"), db.lastError()));
    radioIds.remove(host);
    return {};
}

// The same name, or an unknown `from`, counts as success. The history under `to` is removed first
// so the new host name does not hit the unique constraint. The radios row then gets the new name,
// and every sample follows it by id. Both cache entries are dropped so the next lookup reads the
// database.
std::expected<void, QString> PostgresHistoryStore::renameRadio(const QString &from, const QString &to)
{
    if (from == to)
        return {};
    if (auto connected = ensureConnected(); !connected)
        return connected;
    const auto radio = radioId(from, false);
    if (!radio)
        return failed<void>(radio.error());
    if (*radio < 0)
        return {};
    if (auto dropped = removeRadio(to); !dropped)
        return dropped;
    QSqlQuery rename(QSqlDatabase::database(connection, false));
    rename.prepare(QStringLiteral("UPDATE radios SET host = ? WHERE id = ?"));
    rename.addBindValue(to);
    rename.addBindValue(*radio);
    if (!rename.exec())
        return failed<void>(sqlError(QStringLiteral("cannot move a radio's history"), rename.lastError()));
    radioIds.remove(from);
    radioIds.remove(to);
    return {};
}

// Hosts with at least one raw sample since `since` recorded by a collector-kind recorder, not a
// desktop. Only the samples table is searched, so thinned time counts for nothing.
std::expected<QSet<QString>, QString> PostgresHistoryStore::radiosCoveredSince(HistoryTime since)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT DISTINCT r.host FROM samples s JOIN radios r ON r.id = s.radio "
                                 "JOIN collectors c ON c.id = s.collector WHERE s.t >= ? AND c.kind = 'collector'"));
    query.addBindValue(since);
    if (!query.exec())
        return failed<QSet<QString>>(sqlError(QStringLiteral("cannot read the covered radios"), query.lastError()));
    QSet<QString> hosts;
    while (query.next())
        hosts.insert(query.value(0).toString());
    return hosts;
}

// Samples without an SNR are skipped. Ordering by radio id, then time, keeps each radio's rows
// together, so a new trail starts whenever the host changes, and trails come in radio id order.
std::expected<SnrTrails, QString> PostgresHistoryStore::recentSnr(HistoryTime since)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT r.host, s.t, s.snr FROM samples s JOIN radios r ON r.id = s.radio "
                                 "WHERE s.t >= ? AND s.snr IS NOT NULL ORDER BY s.radio, s.t"));
    query.addBindValue(since);
    if (!query.exec())
        return failed<SnrTrails>(sqlError(QStringLiteral("cannot read the recent SNR"), query.lastError()));
    SnrTrails trails;
    while (query.next()) {
        const QString host = query.value(0).toString();
        if (trails.empty() || trails.back().host != host)
            trails.push_back(SnrTrail{host, {}});
        trails.back().snr.emplace_back(query.value(1).toLongLong(), query.value(2).toInt());
    }
    return trails;
}

} // namespace VelkorGUI
