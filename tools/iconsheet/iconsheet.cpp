// iconsheet [OUTPUT_FOLDER]
// Renders each compiled-in icon at 32 and 42 px (and the logo) to PNGs, plus
// contact-sheet.png showing every image on the background it is drawn on in the
// application, and checks that the spinner's own animation turns it.
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <QTimer>

#include <cstdlib>

namespace {

// The panel colour and the push-button face. drawCell also compares against darkBackground to pick
// the label colour, so the two must stay distinct.
const QColor darkBackground{0x2C, 0x2D, 0x30};
const QColor paleButtonFace{0xDC, 0xF9, 0xE2};

// Black icons sit on the pale push buttons; every other image on the dark panels.
QColor backgroundFor(const QString &fileName)
{
    // Matches "_BL" anywhere in the name, not only at the end. The logo and every other name fall
    // to the dark panel.
    return fileName.contains(QLatin1String("_BL")) ? paleButtonFace : darkBackground;
}

// Returns an image of exactly size, with the SVG drawn into its whole rectangle.
QImage render(QSvgRenderer &renderer, QSize size, const QColor &background = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Filled before the QPainter opens on it. With the default Qt::transparent, the result carries
    // only the icon's own alpha, which inkCentre and drawCell rely on.
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// One image to draw: the resource it loads from, and the name used for its PNG files and for its
// label on the sheet.
struct Entry {
    QString resourcePath;
    QString name;
};

// Lists the icons folder in name order and appends the logo last, so the logo takes the final
// cell. completeBaseName drops only the last suffix, e.g. "Add_BL.svg" gives "Add_BL".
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
    // Chosen from the name, so one rule decides both the cell fill and, below, the text colour.
    const QColor background = backgroundFor(entry.name);
    sheet.fillRect(cell, background);
    int x = cell.left() + 8;
    // The three copies sit side by side with 10 px gaps: x runs from left+8 to left+50 to
    // left+102. The 120 px copy ends at left+222, inside the 226 px wide inset cell.
    for (int side : {32, 42, 120}) {
        // Centres each copy vertically on the 120 px one: the 32 px image starts 44 px lower and
        // the 42 px one 39 px lower.
        const int y = cell.top() + 8 + (120 - side) / 2;
        sheet.drawImage(QPoint(x, y), render(renderer, QSize(side, side)));
        x += side + 10;
    }
    sheet.setPen(background == darkBackground ? QColor(0xF2, 0xF0, 0xF5) : QColor(Qt::black));
    // The name goes in a 20 px strip just above the cell's bottom edge, below the image area.
    sheet.drawText(QRect(cell.left(), cell.bottom() - 22, cell.width(), 20), Qt::AlignCenter, entry.name);
}

// The device icons in the picker's order at the size of a library row.
const QStringList deviceIcons{"SurfaceStation_WT", "DrainStation_WT", "Drone_WT",    "WalkieTalkie1_WT",
                              "WalkieTalkie2_WT",  "Vehicle1_WT",     "Vehicle2_WT", "Building_WT",
                              "Person_WT",         "Laptop_WT",       "CCTV_WT",     "VideoCam_WT"};

// Takes either a full resource path starting with ':' or a bare icon name looked up in the icons
// folder. The image is drawn at where's size, which need not be square.
void drawIcon(QPainter &painter, const QString &name, QRect where)
{
    QSvgRenderer renderer(name.startsWith(QLatin1Char(':')) ? name
                                                            : QStringLiteral(":/resources/icons/%1.svg").arg(name));
    painter.drawImage(where.topLeft(), render(renderer, where.size()));
}

// The images at their real sizes and on their real backgrounds: the navigation
// column, a column header, a library row, the pale buttons and the small indicators.
QImage inPlace()
{
    // A fixed 560×300 canvas. It holds a 50 px navigation column on the left and, from x = 60, a
    // 343 px wide column with the header, one row, the buttons and the indicator strips from top
    // to bottom.
    QImage image(560, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x21, 0x20, 0x24));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(0xBF, 0x2C, 0x35);
    const QColor light(0xF2, 0xF0, 0xF5);

    painter.fillRect(QRect(0, 0, 50, 300), darkBackground);
    drawIcon(painter, QStringLiteral(":/resources/images/logo.svg"), QRect(4, 8, 42, 42));
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // Accent square under the second navigation icon, painted first so the icon lies on top of it.
    painter.drawRoundedRect(QRect(4, 54, 42, 42), 4, 4);
    drawIcon(painter, QStringLiteral("WalkieTalkie2_WT"), QRect(4, 54, 42, 42));
    drawIcon(painter, QStringLiteral("Settings_WT"), QRect(4, 100, 42, 42));

    // The brush is still the accent and the pen still none, so the column header is an
    // accent-filled rounded bar.
    painter.drawRoundedRect(QRect(60, 8, 343, 40), 4, 4);
    drawIcon(painter, QStringLiteral("SurfaceStation_WT"), QRect(75, 15, 26, 26));
    // Text needs a pen again after the NoPen set for the filled shapes.
    painter.setPen(light);
    painter.setFont(QFont(QStringLiteral("Inter"), 14, QFont::Bold));
    painter.drawText(QRect(108, 8, 200, 40), Qt::AlignVCenter, QStringLiteral("Ridge relay"));
    drawIcon(painter, QStringLiteral("X_WT"), QRect(370, 15, 26, 26));

    const QRect row(60, 56, 343, 60);
    painter.fillRect(row, darkBackground);
    // The drag handle is drawn 40 wide by 36 high, not square.
    drawIcon(painter, QStringLiteral("DragUI_WT"), QRect(row.left() + 10, row.top() + 12, 40, 36));
    drawIcon(painter, QStringLiteral("DrainStation_WT"), QRect(row.left() + 50, row.top() + 12, 36, 36));
    painter.setFont(QFont(QStringLiteral("Inter")));
    painter.drawText(QRect(row.left() + 95, row.top(), 133, 60), Qt::AlignVCenter, QStringLiteral("127.0.50.1"));
    drawIcon(painter, QStringLiteral("Loading_WT"), QRect(row.left() + 233, row.top() + 12, 36, 36));
    drawIcon(painter, QStringLiteral("SignalBar_3"), QRect(row.left() + 263, row.top() + 12, 36, 36));
    // Brush cleared below so this circle is an outline only.
    painter.setPen(QPen(QColor(0xED, 0xEE, 0xEF), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRect(row.left() + 303, row.top() + 20, 20, 20));
    painter.setPen(QColor(0x5a, 0x5a, 0x5a));
    painter.drawLine(row.left(), row.bottom(), row.right(), row.bottom());

    const QStringList black{"Refresh_BL", "Add_BL", "Bin_BL", "Settings_BL", "Info_BL", "WalkieTalkie1_BL"};
    for (qsizetype i = 0; i < black.size(); ++i) {
        // Buttons are 50 px wide at a 58 px pitch, so the sixth ends at x = 400, inside the column
        // that ends at 403.
        const QRect button(60 + int(i) * 58, 128, 50, 44);
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == 1 ? accent : paleButtonFace); // the second one hovered
        painter.drawRoundedRect(button, 4, 4);
        drawIcon(painter, black.at(i), QRect(button.left() + 9, button.top() + 6, 32, 32));
    }

    const QStringList small{"Loading_WT", "GreenTick", "RedX", "EyeOpen_WT", "EyeClosed_WT"};
    painter.fillRect(QRect(60, 184, 343, 44), darkBackground);
    for (qsizetype i = 0; i < small.size(); ++i) {
        // The first three indicators are 20 px and the eye icons 30 px. Each is centred on y =
        // 206, so a 20 px one starts at 196 and a 30 px one at 191.
        const int side = i < 3 ? 20 : 30;
        drawIcon(painter, small.at(i), QRect(70 + int(i) * 40, 206 - side / 2, side, side));
    }
    const QStringList bars{"SignalBar_GR", "SignalBar_1", "SignalBar_2",
                           "SignalBar_3",  "SignalBar_4", "SignalBarNo_GR"};
    painter.fillRect(QRect(60, 236, 343, 52), darkBackground);
    for (qsizetype i = 0; i < bars.size(); ++i)
        drawIcon(painter, bars.at(i), QRect(70 + int(i) * 44, 244, 36, 36));
    return image;
}

// Qt's renderer plays SVG animations against the wall clock, so the check waits
// a quarter of a second between two renders; the ink must move yet stay centred.
QPointF inkCentre(const QImage &image)
{
    double sumX = 0, sumY = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Each pixel is weighted by its alpha alone, so colour plays no part and fully
            // transparent pixels add nothing.
            const double alpha = qAlpha(image.pixel(x, y));
            sumX += alpha * x;
            sumY += alpha * y;
            weight += alpha;
        }
    // (-1, -1) stands for an image with no ink at all.
    return weight > 0 ? QPointF(sumX / weight, sumY / weight) : QPointF(-1, -1);
}

// Renders the spinner twice and saves both frames for inspection. It passes only if the SVG
// declares animation, the frames differ in some pixel, and the ink centre moves less than one
// pixel in x plus y. A turn about the centre meets that; a slide or jump does not.
bool spinnerTurns(const QString &folder)
{
    QSvgRenderer renderer(QStringLiteral(":/resources/icons/Loading_WT.svg"));
    if (!renderer.animated())
        return false;
    const QImage first = render(renderer, QSize(120, 120));
    QEventLoop wait;
    QTimer::singleShot(250, &wait, &QEventLoop::quit);
    // A local event loop runs until the single-shot timer quits it, so the wait does not depend on
    // the application's own loop running.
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
    // Renders without a display unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    // Defaults to an "out" folder beside the executable. mkpath also succeeds when the folder
    // already exists.
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath() + QStringLiteral("/out");
    if (!QDir().mkpath(folder)) {
        out << "cannot create " << folder << "\n";
        return EXIT_FAILURE;
    }

    const QList<Entry> entries = allImages();
    // Width 230 and height 158 mirror drawCell's layout: 8 px margins, the three copies with 10 px
    // gaps, and 30 px under the 120 px image for the name.
    const QSize cellSize(8 + 32 + 10 + 42 + 10 + 120 + 8, 8 + 120 + 30);
    const int columns = 4;
    // Rounds up, e.g. 13 images in 4 columns need 4 rows. The extra 60 px below the grid holds the
    // device row.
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
        // An image that fails to load is counted and its cell left unpainted, so the other images
        // keep their grid positions.
        if (!renderer.isValid()) {
            out << "INVALID " << entry.resourcePath << "\n";
            ++failures;
            continue;
        }
        for (int side : {32, 42})
            render(renderer, QSize(side, side)).save(QStringLiteral("%1/%2_%3.png").arg(folder, entry.name).arg(side));
        // Row-major placement: image 5 goes to column 1, row 1, at (230, 158). The 2 px inset
        // leaves a strip of sheet background between cells.
        const QRect cell(QPoint(int(i % columns) * cellSize.width(), int(i / columns) * cellSize.height()), cellSize);
        drawCell(sheet, cell.adjusted(2, 2, -2, -2), entry, renderer);
    }

    const int deviceTop = rows * cellSize.height();
    sheet.fillRect(QRect(0, deviceTop, sheetImage.width(), deviceRowHeight), darkBackground);
    // Twelve device icons at 36 px on a 52 px pitch span 12 + 11×52 + 36 = 620 px of the 920 px
    // sheet.
    for (qsizetype i = 0; i < deviceIcons.size(); ++i) {
        QSvgRenderer renderer(QStringLiteral(":/resources/icons/%1.svg").arg(deviceIcons.at(i)));
        sheet.drawImage(QPoint(12 + int(i) * 52, deviceTop + 12), render(renderer, QSize(36, 36)));
    }
    // The painter must be ended before the image is saved.
    sheet.end();
    sheetImage.save(folder + QStringLiteral("/contact-sheet.png"));
    inPlace().save(folder + QStringLiteral("/in-place.png"));

    const bool turns = spinnerTurns(folder);
    out << "spinner animation: " << (turns ? "turns" : "DOES NOT TURN") << "\n";
    out << entries.size() << " images, " << failures << " invalid, written to " << folder << "\n";
    // Success needs both every image valid and the spinner turning.
    return failures == 0 && turns ? EXIT_SUCCESS : EXIT_FAILURE;
}
