// svgicon SVG PNG SIDE
// Renders SVG centred into a transparent SIDE x SIDE PNG, keeping its aspect ratio,
// as icon themes expect square raster icons.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdlib>

namespace {

// Scales content to fit inside a side x side square, keeping its aspect ratio, and centres it. For
// example, a 200x100 view box at side 64 gives a 64x32 rectangle at (0,16).
QRectF centredFit(QSizeF content, int side)
{
    const QSizeF fitted = content.scaled(QSizeF(side, side), Qt::KeepAspectRatio);
    return QRectF(QPointF((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted);
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform lets the tool run without a display; a platform the caller set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = QCoreApplication::arguments();
    bool sideOk = false;
    // Exactly three arguments are required; otherwise sideOk stays false and the usage is printed.
    // Sides above 4096 are refused.
    const int side = args.size() == 4 ? args.at(3).toInt(&sideOk) : 0;
    if (!sideOk || side <= 0 || side > 4096) {
        err << "usage: svgicon SVG PNG SIDE\n";
        return EXIT_FAILURE;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "svgicon: cannot read " << args.at(1) << "\n";
        return EXIT_FAILURE;
    }

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // The image is filled transparent because the fit leaves empty margins along one axis.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, centredFit(renderer.viewBoxF().size(), side));
    }
    // The image is converted from premultiplied to straight alpha before it is written as PNG.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(args.at(2), "PNG")) {
        err << "svgicon: cannot write " << args.at(2) << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
