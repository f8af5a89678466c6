#pragma once

#include <QRect>
#include <QSize>

namespace VelkorGUI {

// The main window's first geometry: seven eighths of the screen's available area
// (rounded half away from zero at both steps), centred on the full screen.
QRect initialWindowGeometry(const QSize &available, const QSize &screen);

} // namespace VelkorGUI
