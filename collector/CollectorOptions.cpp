/*
 * Turns the collector's command line into CollectorOptions, starting from defaults given by the
 * caller and overriding them flag by flag. Each flag must be known, given once and followed by a
 * value. --help or -h returns at once with help set and skips every later check. After the loop,
 * the library, the id and the database string are checked whether they came from a flag or a
 * default. The first error found is returned as a message instead of the options.
 */
#include "CollectorOptions.h"

#include <QRegularExpression>

namespace VelkorGUI {

namespace {

// One day is the upper bound of --interval.
constexpr int kLongestIntervalSeconds = 24 * 3600;
constexpr int kLongestIdChars = 64;

} // namespace

QString collectorUsage()
{
    return QStringLiteral("usage: quillmast-collector --library FILE --database URL [--id NAME] "
                          "[--interval SECONDS] [--webhook URL]");
}

std::expected<CollectorOptions, QString> parseCollectorOptions(const QStringList &arguments,
                                                               const QString &defaultLibrary,
                                                               const QString &defaultDatabase, const QString &defaultId)
{
    CollectorOptions options;
    QString database = defaultDatabase;
    options.library = defaultLibrary;
    options.id = defaultId;
    QSet<QString> seen;
    // Index 0 is the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments[i];
        // Only arguments before it have been checked: "--bogus --help" still reports the unknown
        // argument.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            options.help = true;
            return options;
        }
        static const QStringList known{QStringLiteral("--library"), QStringLiteral("--database"),
                                       QStringLiteral("--id"), QStringLiteral("--interval"),
                                       QStringLiteral("--webhook")};
        // The echoed name is cut to 40 characters.
        if (!known.contains(name))
            return std::unexpected(QStringLiteral("unknown argument \"%1\"").arg(name.left(40)));
        // The next argument is taken as the value as it stands, so "--id --interval" sets the id
        // to "--interval".
        if (i + 1 >= arguments.size())
            return std::unexpected(QStringLiteral("%1 needs a value").arg(name));
        if (seen.contains(name))
            return std::unexpected(QStringLiteral("%1 is given twice").arg(name));
        seen.insert(name);
        // The pre-increment consumes the value, so the loop does not read it as a flag.
        const QString value = arguments[++i];
        if (name == QLatin1String("--library")) {
            options.library = value;
        } else if (name == QLatin1String("--database")) {
            database = value;
        } else if (name == QLatin1String("--id")) {
            options.id = value;
        } else if (name == QLatin1String("--interval")) {
            bool ok = false;
            // toInt leaves ok false for text such as "1.5" or "15s".
            options.intervalSeconds = value.toInt(&ok);
            if (!ok || options.intervalSeconds < 1 || options.intervalSeconds > kLongestIntervalSeconds)
                return std::unexpected(
                    QStringLiteral("--interval takes whole seconds from 1 to %1").arg(kLongestIntervalSeconds));
        } else {
            // Strict mode rejects a malformed address instead of repairing it, so isValid catches
            // it.
            options.webhook = QUrl(value, QUrl::StrictMode);
            if (!options.webhook.isValid() || options.webhook.scheme() != QLatin1String("https") ||
                options.webhook.host().isEmpty())
                return std::unexpected(QStringLiteral("--webhook takes an https:// address"));
            // Credentials in the address would end up in logs and command lines.
            if (!options.webhook.userInfo().isEmpty())
                return std::unexpected(QStringLiteral("--webhook may not carry a user name or password"));
        }
    }
    // Checked here because the default library may be empty as well.
    if (options.library.isEmpty())
        return std::unexpected(QStringLiteral("--library names no file"));
    // The first and last characters must be printable and not spaces, and spaces are allowed only
    // in between: "a b" passes, while " a" and "a " fail.
    static const QRegularExpression plainId(QStringLiteral("^[\\x21-\\x7e]([\\x20-\\x7e]*[\\x21-\\x7e])?$"));
    if (options.id.isEmpty() || options.id.size() > kLongestIdChars || !plainId.match(options.id).hasMatch())
        return std::unexpected(QStringLiteral("--id takes 1 to %1 printable characters").arg(kLongestIdChars));
    // Parse errors come back with "--database: " in front, whether the string was given as a flag
    // or came from the default.
    auto parsed = parseHistoryDatabase(database);
    if (!parsed)
        return std::unexpected(QStringLiteral("--database: %1").arg(parsed.error()));
    options.database = *parsed;
    return options;
}

} // namespace VelkorGUI
