/*
 * Gives the names of event kinds, converts a six-byte MAC to and from colon-separated hex text,
 * and registers the batch, series and trail types so queued signals can carry them between
 * threads.
 */
#include "HistoryTypes.h"

#include <QStringList>

namespace VelkorGUI {

QString historyEventKindName(HistoryEventKind kind)
{
    switch (kind) {
    case HistoryEventKind::FrequencyChange:
        return QStringLiteral("frequency");
    case HistoryEventKind::Problem:
        return QStringLiteral("problem");
    case HistoryEventKind::Recovery:
        return QStringLiteral("recovery");
    }
    // An unlisted value of the enum gives an empty name.
    return QString();
}

QString macText(const std::array<std::uint8_t, 6> &mac)
{
    QStringList parts;
    for (std::uint8_t byte : mac)
        parts << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(':'));
}

std::optional<std::array<std::uint8_t, 6>> parseMac(const QString &text)
{
    // 17 is six two-digit groups plus five colons. Any other length, such as one with single-digit
    // groups, gives nothing.
    if (text.size() != 17)
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return std::nullopt;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        bool ok = false;
        const uint byte = parts.at(static_cast<int>(i)).toUInt(&ok, 16);
        // Each group must parse as base 16 and be exactly two characters, so both upper and lower
        // case are accepted.
        if (!ok || parts.at(static_cast<int>(i)).size() != 2)
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(byte);
    }
    return mac;
}

void registerHistoryMetaTypes()
{
    // Registration is needed before these types pass through queued connections between threads.
    qRegisterMetaType<HistoryBatch>();
    qRegisterMetaType<HistorySeries>();
    qRegisterMetaType<SnrTrails>();
}

} // namespace VelkorGUI
