/*
 * Turns a station's colon-separated MAC into a host in the 10.x.y.z plan, and maps an SNR in dB to
 * one of the signal-bar icon resources, or to a new SVG widget that shows it.
 */
#include "StationHelpers.h"

#include <QStringList>
#include <QSvgWidget>

#include <array>

namespace VelkorGUI {

QString convertMacToHost(const QString &mac)
{
    const QStringList parts = mac.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return mac;
    std::array<quint32, 6> b{};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        b[static_cast<std::size_t>(i)] = parts.at(i).toUInt(&ok, 16);
        if (!ok)
            return mac;
    }
    // Only the second, third, fifth and sixth fields feed the address; fields that parse but
    // exceed a byte are cut to their low eight bits.
    return QStringLiteral("10.%1.%2.%3").arg((b[2] | ~b[1]) & 0xFFu).arg(b[4] & 0xFFu).arg(b[5] & 0xFFu);
}

QString connectionStrengthIconPath(int snr)
{
    if (snr <= -10)
        return QStringLiteral(":/resources/icons/SignalBar_GR.svg");
    // For example, SNR 25 gives level 2 and icon 3, SNR -5 gives level 0 and icon 1, and 30 or
    // more gives icon 4.
    const int level = snr >= 40 ? 3 : snr / 10; // truncates toward zero, so -9..9 is level 0
    return QStringLiteral(":/resources/icons/SignalBar_%1.svg").arg(std::min(level, 3) + 1);
}

QWidget *getConnectionStrengthSvg(int snr)
{
    return new QSvgWidget(connectionStrengthIconPath(snr));
}

} // namespace VelkorGUI
