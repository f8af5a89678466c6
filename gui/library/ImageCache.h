#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace VelkorGUI {

// An image file rendered at `size` logical pixels for `devicePixelRatio`, made once and
// shared: hundreds of rows paint the same few icons, and re-rendering SVG on every paint
// would cost more than the rest of the row. A file that does not load gives a null image.
QImage cachedImage(const QString &path, QSize size, qreal devicePixelRatio = 1.0);

} // namespace VelkorGUI
