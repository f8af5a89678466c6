/*
 * Renders image files to ARGB images of a requested logical size and device pixel ratio, and keeps
 * each result in a process-wide hash so later calls with the same inputs return the stored image.
 * The key type and its hash let path, size and ratio together pick a cache entry. The render step
 * takes the SVG path when the file name ends in ".svg" and scales raster files otherwise. A failed
 * load yields a null image that is cached like any other.
 */
#include "ImageCache.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace VelkorGUI {

namespace {

// All three fields take part in equality and hashing, so one file asked for at two sizes or two
// ratios gives two separate entries.
struct ImageKey {
    QString path;
    QSize size;
    qreal ratio;

    friend bool operator==(const ImageKey &, const ImageKey &) = default;
};

size_t qHash(const ImageKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.size.width(), key.size.height(), key.ratio);
}

QImage render(const QString &path, QSize size, qreal ratio)
{
    // Physical pixels are logical size times ratio, rounded: 16x16 at ratio 1.5 gives 24x24.
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    QImage image;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    } else {
        QImage loaded(path);
        if (loaded.isNull())
            return {};
        // Aspect ratio is ignored, so a raster image is stretched to fill exactly the requested
        // pixels.
        image = loaded.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The ratio lets a 24x24 image drawn at ratio 1.5 paint as 16x16 logical pixels.
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

QImage cachedImage(const QString &path, QSize size, qreal devicePixelRatio)
{
    // GUI thread only, like every widget that paints from it.
    static QHash<ImageKey, QImage> cache;
    if (path.isEmpty() || size.isEmpty())
        return {};
    const ImageKey key{path, size, devicePixelRatio};
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // Missing files are remembered as null images so they are not retried on every paint.
    return *cache.insert(key, render(path, size, devicePixelRatio));
}

} // namespace VelkorGUI
