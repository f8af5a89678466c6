// iconsheet [OUTPUT_FOLDER]
// Renders each compiled-in icon at 32 and 42 px (and the logo) to PNGs, plus
// contact-sheet.png showing every image on the background it is drawn on in the
// application, and checks that the spinner's own animation turns it.
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>

namespace {

const QColor darkBackground{0x2C, 0x2D, 0x30};
const QColor paleButtonFace{0xDC, 0xF9, 0xE2};

// Black icons sit on the pale push buttons; every other image on the dark panels.
QColor backgroundFor(const QString &fileName)
{
    return fileName.contains(QLatin1String("_BL")) ? paleButtonFace : darkBackground;
}

QImage render(QSvgRenderer &renderer, QSize size, const QColor &background = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

struct Entry {
    QString resourcePath;
    QString name;
};

QList<Entry> allImages()
{
    QList<Entry> entries;
    const QDir icons(QStringLiteral(":/resources/icons"));
    for (const QString &file : icons.entryList(QDir::Files, QDir::Name))
        entries.append({icons.filePath(file), QFileInfo(file).completeBaseName()});
    entries.append({QStringLiteral(":/resources/images/logo.svg"), QStringLiteral("logo")});
    return entries;
}

// Draws one cell: the image at 32 px, at 42 px and magnified, with its name under it.
void drawCell(QPainter &sheet, QRect cell, const Entry &entry, QSvgRenderer &renderer)
{
    const QColor background = backgroundFor(entry.name);
    sheet.fillRect(cell, background);
    int x = cell.left() + 8;
    for (int side : {32, 42, 120}) {
        const int y = cell.top() + 8 + (120 - side) / 2;
        sheet.drawImage(QPoint(x, y), render(renderer, QSize(side, side)));
        x += side + 10;
    }
    sheet.setPen(background == darkBackground ? QColor(0xF2, 0xF0, 0xF5) : QColor(Qt::black));
    sheet.drawText(QRect(cell.left(), cell.bottom() - 22, cell.width(), 20), Qt::AlignCenter, entry.name);
}

// The device icons in the picker's order at the size of a library row.
const QStringList deviceIcons{"SurfaceStation_WT", "DrainStation_WT", "Drone_WT",    "WalkieTalkie1_WT",
                              "WalkieTalkie2_WT",  "Vehicle1_WT",     "Vehicle2_WT", "Building_WT",
                              "Person_WT",         "Laptop_WT",       "CCTV_WT",     "VideoCam_WT"};

// Qt's renderer plays SVG animations against the wall clock, so the check waits
// a quarter of a second between two renders; the ink must move yet stay centred.
QPointF inkCentre(const QImage &image)
{
    double sumX = 0, sumY = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double alpha = qAlpha(image.pixel(x, y));
            sumX += alpha * x;
            sumY += alpha * y;
            weight += alpha;
        }
    return weight > 0 ? QPointF(sumX / weight, sumY / weight) : QPointF(-1, -1);
}

bool spinnerTurns(const QString &folder)
{
    QSvgRenderer renderer(QStringLiteral(":/resources/icons/Loading_WT.svg"));
    if (!renderer.animated())
        return false;
    const QImage first = render(renderer, QSize(120, 120));
    QEventLoop wait;
    QTimer::singleShot(250, &wait, &QEventLoop::quit);
    wait.exec();
    const QImage later = render(renderer, QSize(120, 120));
    first.save(folder + QStringLiteral("/spinner_frame_a.png"));
    later.save(folder + QStringLiteral("/spinner_frame_b.png"));
    const QPointF drift = inkCentre(first) - inkCentre(later);
    QTextStream(stdout) << "spinner ink centre " << inkCentre(first).x() << "," << inkCentre(first).y() << " then "
                        << inkCentre(later).x() << "," << inkCentre(later).y() << "\n";
    return first != later && drift.manhattanLength() < 1.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath() + QStringLiteral("/out");
    if (!QDir().mkpath(folder)) {
        out << "cannot create " << folder << "\n";
        return EXIT_FAILURE;
    }

    const QList<Entry> entries = allImages();
    const QSize cellSize(8 + 32 + 10 + 42 + 10 + 120 + 8, 8 + 120 + 30);
    const int columns = 4;
    const int rows = int(entries.size() + columns - 1) / columns;
    const int deviceRowHeight = 60;
    QImage sheetImage(cellSize.width() * columns, cellSize.height() * rows + deviceRowHeight,
                      QImage::Format_ARGB32_Premultiplied);
    sheetImage.fill(QColor(0x21, 0x20, 0x24));
    QPainter sheet(&sheetImage);

    int failures = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        QSvgRenderer renderer(entry.resourcePath);
        if (!renderer.isValid()) {
            out << "INVALID " << entry.resourcePath << "\n";
            ++failures;
            continue;
        }
        for (int side : {32, 42})
            render(renderer, QSize(side, side)).save(QStringLiteral("%1/%2_%3.png").arg(folder, entry.name).arg(side));
        const QRect cell(QPoint(int(i % columns) * cellSize.width(), int(i / columns) * cellSize.height()), cellSize);
        drawCell(sheet, cell.adjusted(2, 2, -2, -2), entry, renderer);
    }

    const int deviceTop = rows * cellSize.height();
    sheet.fillRect(QRect(0, deviceTop, sheetImage.width(), deviceRowHeight), darkBackground);
    for (qsizetype i = 0; i < deviceIcons.size(); ++i) {
        QSvgRenderer renderer(QStringLiteral(":/resources/icons/%1.svg").arg(deviceIcons.at(i)));
        sheet.drawImage(QPoint(12 + int(i) * 52, deviceTop + 12), render(renderer, QSize(36, 36)));
    }
    sheet.end();
    sheetImage.save(folder + QStringLiteral("/contact-sheet.png"));

    const bool turns = spinnerTurns(folder);
    out << "spinner animation: " << (turns ? "turns" : "DOES NOT TURN") << "\n";
    out << entries.size() << " images, " << failures << " invalid, written to " << folder << "\n";
    return failures == 0 && turns ? EXIT_SUCCESS : EXIT_FAILURE;
}
