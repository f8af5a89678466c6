/*
 * Turns a HistorySeries into CSV text and writes it to a file. Every row has the header's 14
 * columns: a point fills the first 13 and leaves the event column empty, and an event fills time,
 * kind and event and leaves the 11 columns between them empty. writeHistoryCsv builds the whole
 * text in memory, then hands it to QSaveFile, so the target is replaced only when every step
 * succeeded.
 */
#include "HistoryCsv.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStringList>

#include <cmath>

namespace VelkorGUI {

namespace {

// Whole seconds since the epoch, printed as an ISO 8601 time in UTC whatever the local zone.
QString isoTime(HistoryTime at)
{
    return QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate);
}

// Quoted, and a leading formula character defused, so a spreadsheet shows the text as text.
QString csvText(QString text)
{
    // A cell starting with =, +, -, @, tab or carriage return gets a leading apostrophe, then the
    // whole text is quoted with its quotes doubled. For example =SUM(A1) becomes "'=SUM(A1)" and
    // a"b becomes "a""b".
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString number(double value)
{
    // Whole values print with no decimals and others with one, so 12.0 gives 12 and 12.34 gives
    // 12.3.
    return QString::number(value, 'f', value == std::floor(value) ? 0 : 1);
}

QStringList spreadFields(const ValueSpread &spread)
{
    // With no readings, the three fields stay empty instead of showing a 0 that was never
    // measured.
    if (spread.count == 0)
        return {QString(), QString(), QString()};
    return {number(spread.min), number(spread.mean), number(spread.max)};
}

QString optionalNumber(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QString();
}

// The entries are joined by semicolons and hold no commas, which is why this field is left
// unquoted. An entry reads as MAC, then signal/noise/SNR, for example -60/-95/35.
QString stationsDetail(const std::vector<StationReading> &readings)
{
    QStringList parts;
    for (const StationReading &r : readings)
        parts << QStringLiteral("%1 %2/%3/%4").arg(macText(r.mac)).arg(r.signal).arg(r.noise).arg(r.snr());
    return parts.join(QLatin1Char(';'));
}

} // namespace

QString historyCsv(const HistorySeries &series)
{
    QStringList lines;
    lines << QStringLiteral("time,kind,samples,reachable_samples,snr_min_db,snr_mean_db,snr_max_db,stations_min,"
                            "stations_mean,stations_max,mcs,power,stations_mac_signal_noise_snr,event");
    for (const HistoryPoint &p : series.points) {
        QStringList fields{isoTime(p.at), p.summary ? QStringLiteral("summary") : QStringLiteral("sample"),
                           QString::number(p.samples), QString::number(p.reachableSamples)};
        fields << spreadFields(p.snr) << spreadFields(p.stations);
        fields << optionalNumber(p.mcs) << optionalNumber(p.power) << stationsDetail(p.stationReadings) << QString();
        lines << fields.join(QLatin1Char(','));
    }
    // Events come after all points rather than merged by time, so the file is in time order only
    // within each part.
    for (const HistoryEvent &e : series.events) {
        QStringList fields{isoTime(e.at), historyEventKindName(e.kind)};
        for (int i = 0; i < 11; ++i)
            fields << QString();
        fields << csvText(e.text);
        lines << fields.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::expected<void, QString> writeHistoryCsv(const HistorySeries &series, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = historyCsv(series).toUtf8();
    // A short write counts as a failure, so the commit below never runs on a partial file.
    if (file.write(bytes) != bytes.size())
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // The commit is the step that replaces the target, and its failure gets its own message.
    if (!file.commit())
        return std::unexpected(QStringLiteral("cannot replace %1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace VelkorGUI
