// The alerts that collectors and desktops share through the store: reading what was
// recorded (in full once, then only what was written since), operators'
// acknowledgements, and which collector covers which radio.
#include "PostgresHistoryStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace VelkorGUI {

namespace {

// Rule and user names written to acknowledgements are cut to the same length the history allows
// for its other texts.
constexpr int kMaxNameChars = kMaxHistoryTextChars;

// Builds a one-line error from what failed and the driver's message, with the message's
// surrounding whitespace trimmed.
QString failure(const QString &what, const QSqlError &error)
{
    return what + QStringLiteral(": ") + error.text().trimmed();
}

// Host, rule and collector come from other tables; the columns are named in this order.
const QString kEventColumns = QStringLiteral(
    "SELECT r.host, e.t, e.kind, e.rule, e.text, c.name, c.kind = 'collector' FROM events e "
    "JOIN radios r ON r.id = e.radio JOIN collectors c ON c.id = e.collector ");

// Column order here is the order acknowledgementOf reads by position; the radio's id is turned
// back into its host name.
const QString kAcknowledgementColumns = QStringLiteral(
    "SELECT r.host, a.rule, a.opened, a.by_user, a.at, a.note FROM acknowledgements a JOIN radios r ON r.id = a.radio ");

// Reads the columns by position in the order kEventColumns lists them; column 6 is true only when
// the recording row of collectors has kind 'collector', and false for any other recorder.
StoredAlertEvent eventOf(const QSqlQuery &row)
{
    StoredAlertEvent event;
    event.host = row.value(0).toString();
    event.at = row.value(1).toLongLong();
    event.kind = static_cast<HistoryEventKind>(row.value(2).toInt());
    event.rule = row.value(3).toString();
    event.text = row.value(4).toString();
    event.recorder = row.value(5).toString();
    event.byCollector = row.value(6).toBool();
    return event;
}

// The six values follow the member order of AlertAcknowledgement: host, rule, opened, by, at,
// note.
AlertAcknowledgement acknowledgementOf(const QSqlQuery &row)
{
    return AlertAcknowledgement{row.value(0).toString(), row.value(1).toString(), row.value(2).toLongLong(),
                                row.value(3).toString(), row.value(4).toLongLong(), row.value(5).toString()};
}

// One line of plain text: an operator's note as a list cell and a log line can show it.
QString oneLine(const QString &text, int limit)
{
    // Control characters and line or paragraph separators become spaces, and copying stops at the
    // limit before trimming, so the result can be shorter than the limit: "on it\nback soon" with
    // limit 100 gives "on it back soon".
    QString line;
    line.reserve(std::min<qsizetype>(text.size(), limit));
    for (const QChar c : text) {
        if (line.size() >= limit)
            break;
        line += c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
                    ? QChar(u' ')
                    : c;
    }
    return line.trimmed();
}

} // namespace

// Statements that take a version 2 store to version 3, run in this order: the events' write column
// before its index, the new table before its index, and the version row last.
QStringList PostgresHistoryStore::acknowledgementSchema()
{
    return {
        // Which transaction wrote a row: a reader that keeps the oldest transaction still
        // running at its last read finds everything committed since, including batches a
        // collector held while the database was away, whatever times they carry.
        QStringLiteral("ALTER TABLE events ADD COLUMN IF NOT EXISTS written xid8 NOT NULL "
                       "DEFAULT pg_current_xact_id()"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS events_by_write ON events(written)"),
        // An alert is its radio, rule and the second it opened.
        QStringLiteral("CREATE TABLE IF NOT EXISTS acknowledgements(radio integer NOT NULL, rule text NOT NULL,"
                       " opened bigint NOT NULL, by_user text NOT NULL, at bigint NOT NULL, note text NOT NULL,"
                       " written xid8 NOT NULL DEFAULT pg_current_xact_id(), PRIMARY KEY(radio, rule, opened))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS acknowledgements_by_write ON acknowledgements(written)"),
        QStringLiteral("INSERT INTO quillmast_schema(version) VALUES(3)"),
    };
}

// With no cursor, reads the window starting at `from` plus the alerts still open then; with a
// cursor, reads only rows written by transactions at or after it. Both reads run in one read-only
// snapshot that also yields the next cursor.
std::expected<AlertActivity, QString> PostgresHistoryStore::readAlertActivity(std::optional<qint64> cursor,
                                                                              HistoryTime from)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // The transaction begins before SET TRANSACTION because PostgreSQL takes the isolation level
    // only as the first statement inside a transaction.
    if (!db.transaction())
        return failed<AlertActivity>(failure(QStringLiteral("cannot begin reading alerts"), db.lastError()));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Every query below sees the same snapshot as the cursor taken first.
    if (!query.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")) ||
        !query.exec(QStringLiteral("SELECT pg_snapshot_xmin(pg_current_snapshot())::text::bigint")) || !query.next())
        return failed<AlertActivity>(failure(QStringLiteral("cannot take a snapshot"), query.lastError()));
    AlertActivity activity;
    // The cursor is the oldest transaction still running when the snapshot was taken. The next
    // read asks for rows written at or after it, so rows of a transaction still in progress now
    // come next time, and rows of a later transaction that had already committed can come a second
    // time.
    activity.cursor = query.value(0).toLongLong();
    // Releases the result so the same query object can be prepared again.
    query.finish();

    const int problem = static_cast<int>(HistoryEventKind::Problem);
    const int recovery = static_cast<int>(HistoryEventKind::Recovery);
    if (cursor) {
        // The cursor goes back to xid8 the way it came out, through text; events come in time
        // order, the kind breaking ties within a second.
        query.prepare(kEventColumns + QStringLiteral("WHERE e.written >= ?::bigint::text::xid8 AND e.kind IN (?, ?) "
                                                     "ORDER BY e.t, e.kind"));
        query.addBindValue(*cursor);
        query.addBindValue(problem);
        query.addBindValue(recovery);
    } else {
        // The window, and before it the problems since the last recovery of their radio and
        // rule: the alerts still open when the window starts.
        query.prepare(QStringLiteral("WITH ended AS (SELECT radio, rule, max(t) AS t FROM events WHERE kind = ? "
                                     "AND t < ? GROUP BY radio, rule) ") +
                      kEventColumns +
                      QStringLiteral("LEFT JOIN ended d ON d.radio = e.radio AND d.rule = e.rule "
                                     "WHERE e.kind IN (?, ?) AND (e.t >= ? OR (e.kind = ? AND e.t > COALESCE(d.t, ?))) "
                                     "ORDER BY e.t, e.kind"));
        // Bound in placeholder order: the CTE's kind and time, the two kinds, the window start,
        // the problem kind, then the COALESCE fallback.
        query.addBindValue(recovery);
        query.addBindValue(from);
        query.addBindValue(problem);
        query.addBindValue(recovery);
        query.addBindValue(from);
        query.addBindValue(problem);
        // The fallback for a radio and rule that never recovered, so every earlier problem of
        // theirs counts as still open.
        query.addBindValue(std::numeric_limits<qint64>::min());
    }
    if (!query.exec())
        return failed<AlertActivity>(failure(QStringLiteral("cannot read alerts"), query.lastError()));
    // Tracks the earliest event returned, so the full read also fetches acknowledgements of alerts
    // that opened before the window but were still open at its start.
    HistoryTime oldest = from;
    while (query.next()) {
        activity.events.push_back(eventOf(query));
        oldest = std::min(oldest, activity.events.back().at);
    }
    query.finish();

    if (cursor) {
        // On a cursor read, acknowledgements are selected by when they were written, whatever time
        // their alert opened.
        query.prepare(kAcknowledgementColumns + QStringLiteral("WHERE a.written >= ?::bigint::text::xid8"));
        query.addBindValue(*cursor);
    } else {
        query.prepare(kAcknowledgementColumns + QStringLiteral("WHERE a.opened >= ?"));
        query.addBindValue(oldest);
    }
    if (!query.exec())
        return failed<AlertActivity>(failure(QStringLiteral("cannot read acknowledgements"), query.lastError()));
    while (query.next())
        activity.acknowledgements.push_back(acknowledgementOf(query));
    query.finish();
    // A failed commit fails the whole read even though every row was already fetched.
    if (!db.commit())
        return failed<AlertActivity>(failure(QStringLiteral("cannot end reading alerts"), db.lastError()));
    return activity;
}

std::expected<AlertAcknowledgement, QString>
PostgresHistoryStore::acknowledge(const AlertAcknowledgement &acknowledgement)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    // Looks the radio up without creating it; a negative id means the store has no radio of that
    // host.
    const auto radio = radioId(acknowledgement.host, false);
    if (!radio)
        return failed<AlertAcknowledgement>(radio.error());
    if (*radio < 0)
        return std::unexpected(QStringLiteral("the shared database holds no alert of %1").arg(acknowledgement.host));
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    // Only an alert the store holds; the first acknowledgement stands and is what comes back.
    query.prepare(QStringLiteral(
        "WITH alert AS (SELECT 1 FROM events WHERE radio = ? AND rule = ? AND t = ? AND kind = ?), "
        "ins AS (INSERT INTO acknowledgements(radio, rule, opened, by_user, at, note) "
        "SELECT ?, ?, ?, ?, extract(epoch FROM now())::bigint, ? WHERE EXISTS (SELECT 1 FROM alert) "
        "ON CONFLICT (radio, rule, opened) DO NOTHING RETURNING by_user, at, note) "
        "SELECT by_user, at, note FROM ins UNION ALL "
        "SELECT by_user, at, note FROM acknowledgements WHERE radio = ? AND rule = ? AND opened = ?"));
    // The rule is cut once, so the alert lookup, the insert, the existing-row lookup and the reply
    // all use the same text.
    const QString rule = acknowledgement.rule.left(kMaxNameChars);
    // Bound in placeholder order: the alert check (radio, rule, opened, kind), the insert (radio,
    // rule, opened, by, note), then the existing-row lookup (radio, rule, opened).
    query.addBindValue(*radio);
    query.addBindValue(rule);
    query.addBindValue(acknowledgement.opened);
    query.addBindValue(static_cast<int>(HistoryEventKind::Problem));
    query.addBindValue(*radio);
    query.addBindValue(rule);
    query.addBindValue(acknowledgement.opened);
    query.addBindValue(oneLine(acknowledgement.by, kMaxNameChars));
    query.addBindValue(oneLine(acknowledgement.note, kMaxAcknowledgementNoteChars));
    query.addBindValue(*radio);
    query.addBindValue(rule);
    query.addBindValue(acknowledgement.opened);
    if (!query.exec())
        return failed<AlertAcknowledgement>(failure(QStringLiteral("cannot store the acknowledgement"), query.lastError()));
    // No row means no such problem event was recorded and the alert was never acknowledged.
    if (!query.next())
        return std::unexpected(QStringLiteral("the shared database holds no such alert of %1").arg(acknowledgement.host));
    // Host and opened stay the caller's; by, at and note are what the store holds, which is the
    // earlier acknowledgement's when one already stood.
    AlertAcknowledgement stored = acknowledgement;
    stored.rule = rule;
    stored.by = query.value(0).toString();
    stored.at = query.value(1).toLongLong();
    stored.note = query.value(2).toString();
    return stored;
}

// For each radio, DISTINCT ON with the order radio, then time descending keeps the newest sample
// at or after `since`, and its collector is the one reported; samples recorded by anything but a
// collector are left out, and radios with none are absent.
std::expected<QHash<QString, QString>, QString> PostgresHistoryStore::radioCollectorsSince(HistoryTime since)
{
    if (auto connected = ensureConnected(); !connected)
        return std::unexpected(connected.error());
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT DISTINCT ON (s.radio) r.host, c.name FROM samples s "
                                 "JOIN collectors c ON c.id = s.collector JOIN radios r ON r.id = s.radio "
                                 "WHERE s.t >= ? AND c.kind = 'collector' ORDER BY s.radio, s.t DESC"));
    query.addBindValue(since);
    if (!query.exec())
        return failed<QHash<QString, QString>>(
            failure(QStringLiteral("cannot read which collector covers which radio"), query.lastError()));
    QHash<QString, QString> collectors;
    while (query.next())
        collectors.insert(query.value(0).toString(), query.value(1).toString());
    return collectors;
}

} // namespace VelkorGUI
