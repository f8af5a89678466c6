/*
 * Checks a shared PostgreSQL address for a settings card without changing anything.
 * probeSharedDatabase parses the address, opens a QPSQL connection under a name of its own, lets
 * readFacts read the server version, the history's schema version and the number of collectors,
 * then closes and removes the connection. readFacts stops at the first step that fails and reports
 * it as one short line built by errorLine. sharedDatabaseFactsText turns the facts into one status
 * sentence.
 */
#include "SharedDatabaseProbe.h"

#include "PostgresHistoryStore.h"
#include "PostgresTarget.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace VelkorGUI {

namespace {

// Gives each probe its own connection name, so probes running at once on different threads never
// share a connection.
QAtomicInteger<quint64> probeCounter;
// Characters kept of a message before it is cut and ends in "…".
constexpr int kLongestLine = 300;

// The server's and libpq's messages span lines ("\n\tIs the server running…"): the first
// line says what went wrong, plainly enough for a settings card.
QString oneLine(const QString &message)
{
    // Takes the first line that is not blank after trimming, or nothing if every line is; tabs and
    // other control characters inside it then become spaces.
    QString line;
    for (const QString &part : message.split(QLatin1Char('\n'))) {
        line = part.trimmed();
        if (!line.isEmpty())
            break;
    }
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return line.size() > kLongestLine ? line.left(kLongestLine) + QStringLiteral("…") : line;
}

// Prefers the server's own words and falls back to Qt's text when the server gave none.
QString errorLine(const QSqlError &error)
{
    const QString text = oneLine(error.databaseText());
    return text.isEmpty() ? oneLine(error.text()) : text;
}

std::expected<SharedDatabaseFacts, QString> readFacts(QSqlDatabase &db, const PostgresTarget &target)
{
    if (!db.open())
        return std::unexpected(QStringLiteral("Cannot connect to %1: %2").arg(target.display(), errorLine(db.lastError())));
    SharedDatabaseFacts facts;
    QSqlQuery query(db);
    // The tables are looked up with to_regclass first, so an empty database reports schema 0 and
    // no collectors instead of failing on a missing table.
    if (!query.exec(QStringLiteral("SHOW server_version")) || !query.next())
        return std::unexpected(QStringLiteral("The server does not answer: %1").arg(errorLine(query.lastError())));
    // "15.5 (Debian 15.5-0+deb12u1)": the number says it.
    facts.serverVersion = query.value(0).toString().section(QLatin1Char(' '), 0, 0);
    if (!query.exec(QStringLiteral("SELECT to_regclass('quillmast_schema') IS NOT NULL, "
                                   "to_regclass('collectors') IS NOT NULL")) ||
        !query.next())
        return std::unexpected(QStringLiteral("Cannot look at the tables: %1").arg(errorLine(query.lastError())));
    const bool hasSchema = query.value(0).toBool();
    const bool hasCollectors = query.value(1).toBool();
    if (hasSchema) {
        if (!query.exec(QStringLiteral("SELECT COALESCE(max(version), 0) FROM quillmast_schema")) || !query.next())
            return std::unexpected(
                QStringLiteral("Cannot read the history's schema: %1").arg(errorLine(query.lastError())));
        facts.schemaVersion = query.value(0).toInt();
    }
    if (hasCollectors) {
        if (!query.exec(QStringLiteral("SELECT count(*) FROM collectors WHERE kind = 'collector'")) || !query.next())
            return std::unexpected(
                QStringLiteral("Cannot read the collectors: %1").arg(errorLine(query.lastError())));
        facts.collectors = query.value(0).toInt();
    }
    return facts;
}

} // namespace

std::expected<SharedDatabaseFacts, QString> probeSharedDatabase(const QString &url)
{
    const auto parsed = parseHistoryDatabase(url.trimmed());
    if (!parsed)
        return std::unexpected(QStringLiteral("Not a usable address: %1").arg(parsed.error()));
    if (parsed->kind != HistoryDatabase::Kind::Postgres)
        return std::unexpected(QStringLiteral("Not a usable address: the shared database is a postgresql:// address"));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return std::unexpected(QStringLiteral("The PostgreSQL driver of Qt SQL (QPSQL) is not installed"));
    const QString name = QStringLiteral("quillmast-probe-%1").arg(probeCounter.fetchAndAddRelaxed(1));
    std::expected<SharedDatabaseFacts, QString> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        configureConnection(db, parsed->postgres);
        result = readFacts(db, parsed->postgres);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Schema 0 means nothing was written yet; a schema newer than the program's own version asks for
// an update.
QString sharedDatabaseFactsText(const SharedDatabaseFacts &facts)
{
    QString schema;
    if (facts.schemaVersion == 0)
        schema = QStringLiteral("no history yet (made on first use)");
    else if (facts.schemaVersion > PostgresHistoryStore::kSchemaVersion)
        schema = QStringLiteral("history schema %1, newer than this program's %2: update Quillmast")
                     .arg(facts.schemaVersion)
                     .arg(PostgresHistoryStore::kSchemaVersion);
    else
        schema = QStringLiteral("history schema %1").arg(facts.schemaVersion);
    const QString collectors = facts.collectors == 1 ? QStringLiteral("1 collector recorded")
                                                     : QStringLiteral("%1 collectors recorded").arg(facts.collectors);
    return QStringLiteral("Connected: PostgreSQL %1, %2, %3").arg(facts.serverVersion, schema, collectors);
}

} // namespace VelkorGUI
