/*
 * Turns a history address into either an SQLite path or a PostgreSQL target, renders a target back
 * for messages, and points a QPSQL connection at it. parseHistoryDatabase first lifts a
 * percent-encoded socket folder out of the URI, because QUrl rejects it, and puts it back as the
 * host after parsing. The host, port, user and dbname query items override the URI's own parts;
 * every other item must be on an allow list and have a plain value, and any password is refused.
 * Accepted items are joined with ';' into the options string that configureConnection hands to the
 * driver together with host, port, database and user.
 */
#include "PostgresTarget.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace VelkorGUI {

namespace {

// What a URI may pass on to libpq. Values are checked, so that none can add a keyword
// of its own to the connection string the driver builds.
const QSet<QString> &allowedParameters()
{
    // Any query item outside this set makes the parse fail.
    static const QSet<QString> names{
        QStringLiteral("sslmode"),          QStringLiteral("sslrootcert"),
        QStringLiteral("sslcert"),          QStringLiteral("sslkey"),
        QStringLiteral("sslcrl"),           QStringLiteral("connect_timeout"),
        QStringLiteral("application_name"), QStringLiteral("target_session_attrs"),
        QStringLiteral("passfile"),         QStringLiteral("keepalives"),
        QStringLiteral("keepalives_idle"),  QStringLiteral("sslcompression"),
    };
    return names;
}

// Allows only letters, digits and _.,:/+@%=-, so no space, quote or ';' can end one keyword or
// start another in the options. An empty value matches too, which callers check separately.
bool plainValue(const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,:/+@%=-]*$"));
    return plain.match(value).hasMatch();
}

// Seconds; added only when the URI sets no connect_timeout of its own.
constexpr int kDefaultConnectTimeoutSeconds = 3;

} // namespace

QString PostgresTarget::display() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += host.startsWith(QLatin1Char('/')) ? QStringLiteral("[%1]").arg(host) : host;
    if (port > 0)
        text += QLatin1Char(':') + QString::number(port);
    return text + QLatin1Char('/') + database;
}

QString HistoryDatabase::display() const
{
    // An empty SQLite path shows as just "sqlite:".
    return kind == Kind::Postgres ? postgres.display() : QStringLiteral("sqlite:") + sqlitePath;
}

std::expected<HistoryDatabase, QString> parseHistoryDatabase(const QString &url)
{
    HistoryDatabase db;
    if (url.startsWith(QLatin1String("sqlite:"))) {
        db.kind = HistoryDatabase::Kind::Sqlite;
        // Skips the seven characters of "sqlite:"; what remains may be empty.
        db.sqlitePath = url.mid(7);
        return db;
    }
    if (!url.startsWith(QLatin1String("postgresql://")) && !url.startsWith(QLatin1String("postgres://")))
        return std::unexpected(QStringLiteral("the database must be sqlite:PATH or postgresql://…"));
    // libpq takes a socket folder percent-encoded as the host ("%2Frun%2Fpostgresql"),
    // which QUrl refuses: it is taken out before and put back after.
    QString socketFolder;
    QString rest = url;
    {
        const qsizetype authority = url.indexOf(QStringLiteral("://")) + 3;
        qsizetype end = authority;
        while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?'))
            ++end;
        // The last '@' inside the authority ends the user part; without one the host starts where
        // the authority does.
        const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
        const qsizetype hostStart = at >= authority ? at + 1 : authority;
        if (url.mid(hostStart, 3).compare(QLatin1String("%2F"), Qt::CaseInsensitive) == 0) {
            // A ':' after the host start begins the port; without one the host runs to the end of
            // the authority.
            const qsizetype colon = url.lastIndexOf(QLatin1Char(':'), end - 1);
            const qsizetype hostEnd = colon > hostStart ? colon : end;
            socketFolder = QUrl::fromPercentEncoding(url.mid(hostStart, hostEnd - hostStart).toUtf8());
            rest = url.left(hostStart) + QStringLiteral("localhost") + url.mid(hostEnd);
        }
    }
    // StrictMode rejects malformed percent-encoding and characters a URI may not hold.
    const QUrl parsed(rest, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::unexpected(QStringLiteral("the database address is not a valid URI"));
    if (!parsed.password().isEmpty())
        return std::unexpected(
            QStringLiteral("the database address holds a password; put it in ~/.pgpass or the PGPASSFILE instead"));
    db.kind = HistoryDatabase::Kind::Postgres;
    PostgresTarget &target = db.postgres;
    target.user = parsed.userName();
    // The socket folder replaces the "localhost" put in its place; a later ?host= overrides both.
    target.host = socketFolder.isEmpty() ? parsed.host() : socketFolder;
    target.port = parsed.port(-1);
    // The path without its leading '/'.
    target.database = parsed.path().mid(1);
    if (target.database.contains(QLatin1Char('/')))
        return std::unexpected(QStringLiteral("the database name may not contain '/'"));

    QStringList options;
    bool timeoutGiven = false;
    // Values arrive fully decoded; a repeated host, port, user or dbname keeps its last value, and
    // a repeated allowed parameter is added each time.
    for (const auto &[name, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("host")) {
            target.host = value;
            continue;
        }
        if (name == QLatin1String("port")) {
            bool ok = false;
            target.port = value.toInt(&ok);
            if (!ok || target.port <= 0 || target.port > 65535)
                return std::unexpected(QStringLiteral("the database port is not a port number"));
            continue;
        }
        if (name == QLatin1String("user") || name == QLatin1String("dbname")) {
            (name == QLatin1String("user") ? target.user : target.database) = value;
            continue;
        }
        if (name == QLatin1String("password"))
            return std::unexpected(
                QStringLiteral("the database address holds a password; put it in ~/.pgpass or the PGPASSFILE instead"));
        if (!allowedParameters().contains(name))
            return std::unexpected(QStringLiteral("the database parameter \"%1\" is not supported").arg(name));
        // An allowed parameter must have a non-empty plain value.
        if (!plainValue(value) || value.isEmpty())
            return std::unexpected(QStringLiteral("the database parameter \"%1\" has an unusable value").arg(name));
        timeoutGiven = timeoutGiven || name == QLatin1String("connect_timeout");
        options << name + QLatin1Char('=') + value;
    }
    // Checked after the query items, so overrides pass the same check; a socket folder passes
    // because '/' is allowed, and an empty host or user passes too.
    if (!plainValue(target.host) || !plainValue(target.user) || !plainValue(target.database))
        return std::unexpected(QStringLiteral("the database address has characters libpq would misread"));
    // An unreachable server must not hold the polling or a shutdown for long.
    if (!timeoutGiven)
        options << QStringLiteral("connect_timeout=%1").arg(kDefaultConnectTimeoutSeconds);
    // QPSQL takes its libpq keywords separated by ';'.
    target.options = options.join(QLatin1Char(';'));
    // Checked last, because the name can come from either the path or ?dbname=.
    if (target.database.isEmpty())
        return std::unexpected(QStringLiteral("the database address names no database"));
    return db;
}

// Only sets up the connection; the port is set only when positive and is otherwise libpq's
// default.
void configureConnection(QSqlDatabase &db, const PostgresTarget &target)
{
    db.setHostName(target.host);
    if (target.port > 0)
        db.setPort(target.port);
    db.setDatabaseName(target.database);
    db.setUserName(target.user);
    db.setConnectOptions(target.options);
}

} // namespace VelkorGUI
