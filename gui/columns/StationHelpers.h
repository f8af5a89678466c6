#pragma once

#include <QString>

class QWidget;

namespace VelkorGUI {

// The management address a station's MAC maps to in the fleet's 10.x.y.z plan;
// the MAC itself when it is not six hexadecimal fields separated by colons.
QString convertMacToHost(const QString &mac);

// The resource of the strength icon for an SNR in dB.
QString connectionStrengthIconPath(int snr);
// A new SVG widget with that icon; the caller owns it.
QWidget *getConnectionStrengthSvg(int snr);

} // namespace VelkorGUI
