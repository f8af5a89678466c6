/*
 * Converts between the radio's frequency record and the three display texts, in both directions.
 * Parsing back keeps the band's first four characters and the leading integer of the channel and
 * bandwidth texts. Failures become Parse errors with code -1 that carry the offending text.
 */
#include "FrequencyConversions.h"

#include <QStringList>

namespace VelkorGUI {

namespace {

std::unexpected<Velkor::Error> parseError(const QString &message, const QString &offending)
{
    return std::unexpected(Velkor::Error{Velkor::ErrorKind::Parse, -1, (message + offending).toStdString()});
}

// The leading number of "36 (5180 MHz)" or "20 MHz"; it must fit in 32 bits.
std::optional<int> leadingInt(const QString &text)
{
    bool ok = false;
    // "36 (5180 MHz)" gives 36 and "20 MHz" gives 20. "---" or an empty text fails toInt and gives
    // nothing.
    const int value = text.split(QLatin1Char(' ')).first().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString bandLabel(const QString &band)
{
    // A four-character text is taken as the number itself: "2450" gives "2450 MHz".
    if (band.size() == 4)
        return band + QStringLiteral(" MHz");
    const QStringList parts = band.split(QLatin1Char('-'));
    // Otherwise the second dash-separated field is used, or the whole text if it has no dashes,
    // cut to four characters: "XX-2450-YY" gives "2450 MHz".
    const QString field = parts.size() >= 2 ? parts.at(1) : parts.at(0);
    return field.left(4) + QStringLiteral(" MHz");
}

QString channelLabel(int channel, int mhz)
{
    return QStringLiteral("%1 (%2 MHz)").arg(channel).arg(mhz);
}

std::expected<FrequencyDisplay, Velkor::Error> convertFrequencyToDisplay(const Velkor::Frequency &frequency)
{
    const QString band = QString::fromUtf8(frequency.band);
    if (band.isEmpty())
        return parseError(QStringLiteral("Frequency band is empty"), QString());
    // The "N/A" band maps to "---", the same text as the boxes' no-choice entry.
    return FrequencyDisplay{
        band == QLatin1String("N/A") ? QStringLiteral("---") : bandLabel(band),
        channelLabel(frequency.channel, frequency.frequency),
        QStringLiteral("%1 MHz").arg(frequency.bandwidth),
    };
}

std::expected<Velkor::Frequency, Velkor::Error> convertFrequencyToRequestFormat(const FrequencyDisplay &display)
{
    QString band = display.band;
    // "---" is only three characters long, so an unchosen band is rejected here, while "2450 MHz"
    // is cut to "2450".
    if (band.size() < 4)
        return parseError(QStringLiteral("Frequency band has invalid format: "), display.band);
    if (band.size() > 4)
        band = band.split(QLatin1Char(' ')).first().left(4);
    const auto channel = leadingInt(display.channel);
    if (!channel)
        return parseError(QStringLiteral("Failed to format and convert channel to Int: "), display.channel);
    const auto bandwidth = leadingInt(display.bandwidth);
    if (!bandwidth)
        return parseError(QStringLiteral("Failed to format and convert bandwidth to Int: "), display.bandwidth);
    return Velkor::Frequency{band.toStdString(), *channel, 0, *bandwidth};
}

} // namespace VelkorGUI
