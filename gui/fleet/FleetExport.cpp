/*
 * Writes the fleet rows to a file as CSV or JSON, chosen by the file's extension. Both formats use
 * the same spellings for state and connection and the same UTC ISO times. CSV has one line per
 * radio with one-hour SNR summary columns, while JSON carries every sample and uses null for
 * absent values. write builds the whole content in memory and saves it through QSaveFile, so the
 * target is replaced only on a successful commit.
 */
#include "FleetExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace VelkorGUI::FleetExport {

namespace {

QString connectionValue(FleetConnection connection)
{
    // Fixed lower-case spellings; a value outside the enum gives an empty string.
    switch (connection) {
    case FleetConnection::Connected:
        return QStringLiteral("connected");
    case FleetConnection::Connecting:
        return QStringLiteral("connecting");
    case FleetConnection::Unreachable:
        return QStringLiteral("not_reachable");
    case FleetConnection::NotConnected:
        return QStringLiteral("not_connected");
    }
    return {};
}

QString stateValue(DeviceState state)
{
    // Any state other than ACTIVE exports as PASSIVE.
    return state == DeviceState::ACTIVE ? QStringLiteral("ACTIVE") : QStringLiteral("PASSIVE");
}

QString isoTime(const QDateTime &time)
{
    // An invalid time becomes an empty string; a valid one is converted to UTC before formatting.
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

QByteArray csvNumber(const std::optional<int> &value)
{
    // An absent value becomes an empty cell.
    return value ? QByteArray::number(*value) : QByteArray();
}

// Header order: the cells built in csv() must follow this same order.
const QList<QByteArray> kColumns{"state",          "base",  "name",      "host",      "connection",    "snr_db",
                                 "stations",       "mcs",   "power_dbm", "band",      "channel",       "frequency_mhz",
                                 "bandwidth_mhz",  "model", "firmware",  "last_seen", "snr_1h_min_db", "snr_1h_mean_db",
                                 "snr_1h_readings"};

} // namespace

Format formatFor(const QString &path)
{
    // Only a .json ending, in any case, selects JSON; every other path, with or without an
    // extension, gets CSV.
    return path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ? Format::Json : Format::Csv;
}

QByteArray csvText(const QString &text)
{
    QString cell = text;
    // A spreadsheet runs a cell starting with one of these as a formula.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    static const QString needsQuotes = QStringLiteral(",\"\r\n");
    // A cell is quoted when it has a leading or trailing space, a comma, a double quote, CR or LF.
    bool quote = cell.startsWith(QLatin1Char(' ')) || cell.endsWith(QLatin1Char(' '));
    for (const QChar c : needsQuotes)
        quote = quote || cell.contains(c);
    if (!quote)
        return cell.toUtf8();
    // Inner quotes are doubled, so a"b is written as "a""b".
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + cell.toUtf8() + '"';
}

QByteArray csv(const std::vector<FleetRow> &rows)
{
    // CRLF ends the header and every row.
    QByteArray out = kColumns.join(',') + "\r\n";
    for (const FleetRow &row : rows) {
        const auto &frequency = row.frequency;
        const std::optional<double> mean = row.snrHistory.mean();
        // Base is written as a literal true or false. The four frequency cells are all empty when
        // there is no frequency. The mean has one decimal, and the reading count is always
        // written, 0 for an empty history.
        const QList<QByteArray> cells{
            csvText(stateValue(row.state)),
            row.isBase ? "true" : "false",
            csvText(row.name),
            csvText(row.host),
            csvText(connectionValue(row.connection)),
            csvNumber(row.weakestSnrDb),
            csvNumber(row.stations),
            csvNumber(row.mcs),
            csvNumber(row.powerDbm),
            frequency ? csvText(QString::fromStdString(frequency->band)) : QByteArray(),
            frequency ? QByteArray::number(frequency->channel) : QByteArray(),
            frequency ? QByteArray::number(frequency->frequency) : QByteArray(),
            frequency ? QByteArray::number(frequency->bandwidth) : QByteArray(),
            csvText(row.model),
            csvText(row.firmware),
            isoTime(row.lastSeen).toUtf8(),
            csvNumber(row.snrHistory.minimum()),
            mean ? QByteArray::number(*mean, 'f', 1) : QByteArray(),
            QByteArray::number(static_cast<qsizetype>(row.snrHistory.samples().size())),
        };
        out += cells.join(',') + "\r\n";
    }
    return out;
}

QByteArray json(const std::vector<FleetRow> &rows, const QDateTime &exportedAt)
{
    // Absent numbers and empty strings become JSON null, never zero or empty text.
    const auto number = [](const std::optional<int> &value) { return value ? QJsonValue(*value) : QJsonValue(); };
    const auto text = [](const QString &value) { return value.isEmpty() ? QJsonValue() : QJsonValue(value); };
    QJsonArray radios;
    for (const FleetRow &row : rows) {
        QJsonArray history;
        // Each sample is written with its UTC time and its SNR.
        for (const SnrSample &sample : row.snrHistory.samples())
            history.append(
                QJsonObject{{QStringLiteral("time"), isoTime(QDateTime::fromMSecsSinceEpoch(sample.atMs, Qt::UTC))},
                            {QStringLiteral("snr_db"), sample.snrDb}});
        const auto &frequency = row.frequency;
        // Host, state and connection are always strings; last_seen is null when the time is
        // invalid.
        QJsonObject radio{
            {QStringLiteral("state"), stateValue(row.state)},
            {QStringLiteral("base"), row.isBase},
            {QStringLiteral("name"), text(row.name)},
            {QStringLiteral("host"), row.host},
            {QStringLiteral("connection"), connectionValue(row.connection)},
            {QStringLiteral("snr_db"), number(row.weakestSnrDb)},
            {QStringLiteral("stations"), number(row.stations)},
            {QStringLiteral("mcs"), number(row.mcs)},
            {QStringLiteral("power_dbm"), number(row.powerDbm)},
            {QStringLiteral("band"), frequency ? QJsonValue(QString::fromStdString(frequency->band)) : QJsonValue()},
            {QStringLiteral("channel"), frequency ? QJsonValue(frequency->channel) : QJsonValue()},
            {QStringLiteral("frequency_mhz"), frequency ? QJsonValue(frequency->frequency) : QJsonValue()},
            {QStringLiteral("bandwidth_mhz"), frequency ? QJsonValue(frequency->bandwidth) : QJsonValue()},
            {QStringLiteral("model"), text(row.model)},
            {QStringLiteral("firmware"), text(row.firmware)},
            {QStringLiteral("last_seen"), row.lastSeen.isValid() ? QJsonValue(isoTime(row.lastSeen)) : QJsonValue()},
            {QStringLiteral("snr_last_hour"), history},
        };
        radios.append(radio);
    }
    // exported_at goes through isoTime directly, so an invalid time gives an empty string rather
    // than null.
    const QJsonObject document{{QStringLiteral("exported_at"), isoTime(exportedAt)},
                               {QStringLiteral("radios"), radios}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

std::expected<void, QString> write(const QString &path, const std::vector<FleetRow> &rows, const QDateTime &exportedAt)
{
    // The content is built completely before the file is opened.
    const QByteArray content = formatFor(path) == Format::Json ? json(rows, exportedAt) : csv(rows);
    QSaveFile file(path);
    // A failed open, a short write or a failed commit returns the file's error string, and the
    // existing target is left unchanged.
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    if (file.write(content) != content.size())
        return std::unexpected(file.errorString());
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

} // namespace VelkorGUI::FleetExport
