#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QtTest>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const QColor panel(0x2C, 0x2D, 0x30);
const QColor lightText(0xF2, 0xF0, 0xF5);
const QColor accentRed(0xBF, 0x2C, 0x35);
const QColor invalidRed(0xC1, 0x27, 0x2D);
const QColor grey(0x87, 0x8C, 0x8F);

QImage render(QSvgRenderer &renderer, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

// Point (x, y) in view-box units of an image rendered at twenty times the 40x40 box.
QRgb at(const QImage &twentyfold, double x, double y)
{
    return twentyfold.pixel(int(x * 20), int(y * 20));
}

// What a widget shows once painted: its parent host is grabbed so transparent
// rules show the panel underneath, as they do in the application.
QColor shownAt(QWidget &host, QPoint point)
{
    return host.grab().toImage().pixelColor(point);
}

// Hover is only reported for a widget the window system's pointer really entered.
bool hover(QWidget &host, QWidget *target)
{
    host.show();
    if (!QTest::qWaitForWindowExposed(&host))
        return false;
    QTest::mouseMove(target, target->rect().center());
    return target->underMouse();
}

void repolish(QWidget &widget)
{
    widget.style()->unpolish(&widget);
    widget.style()->polish(&widget);
}

} // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void images_data();
    void images();
    void signalBars_data();
    void signalBars();
    void spinnerTurnsByItsOwnAnimation();
    void backgroundByObjectName_data();
    void backgroundByObjectName();
    void plainPushButtonIsPaleAndRedOnHover();
    void invalidBorderAppearsOnRepolish_data();
    void invalidBorderAppearsOnRepolish();
    void navButtonFollowsItsObjectName();
};

void ResourcesTest::initTestCase()
{
    QFile file(QStringLiteral(":/resources/main.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The program decodes the sheet as Latin-1; anything beyond ASCII would read
    // differently in an editor that assumes UTF-8.
    QCOMPARE(QString::fromLatin1(bytes), QString::fromUtf8(bytes));
    // Qt drops the whole sheet on a syntax error, with only a warning to show for it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("(?i)parse")));
    qApp->setStyleSheet(QString::fromLatin1(bytes));
    QWidget probe; // the sheet is parsed lazily, at the first polish
    probe.ensurePolished();
}

void ResourcesTest::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("viewBox");
    QTest::addColumn<QColor>("ink"); // the one colour of every opaque pixel; invalid when several

    const QSize box(40, 40);
    const QColor black(Qt::black);
    QTest::newRow("logo") << ":/resources/images/logo.svg" << QSize(1028, 1080) << QColor();
    const std::array<std::pair<const char *, QColor>, 34> icons{{
        {"WalkieTalkie2_WT", lightText},
        {"Settings_WT", lightText},
        {"Fleet_WT", lightText},
        {"Add_BL", black},
        {"Bin_BL", black},
        {"DragUI_WT", lightText},
        {"Loading_WT", lightText},
        {"GreenTick", QColor(0x39, 0xb5, 0x4a)},
        {"RedX", invalidRed},
        {"SignalBar_GR", grey},
        {"SignalBar_1", QColor(0xE0, 0x0C, 0x0E)},
        {"SignalBar_2", QColor(0xdc, 0x65, 0x3f)},
        {"SignalBar_3", QColor(0x16, 0x8b, 0x4d)},
        {"SignalBar_4", QColor(0x16, 0x8b, 0x4d)},
        {"SignalBarNo_GR", grey},
        {"X_WT", lightText},
        {"EyeOpen_WT", lightText},
        {"EyeClosed_WT", lightText},
        {"Refresh_BL", black},
        {"Settings_BL", black},
        {"Info_BL", black},
        {"History_BL", black},
        {"WalkieTalkie1_BL", black},
        {"SurfaceStation_WT", lightText},
        {"DrainStation_WT", lightText},
        {"Drone_WT", lightText},
        {"WalkieTalkie1_WT", lightText},
        {"Vehicle1_WT", lightText},
        {"Vehicle2_WT", lightText},
        {"Building_WT", lightText},
        {"Person_WT", lightText},
        {"Laptop_WT", lightText},
        {"CCTV_WT", lightText},
        {"VideoCam_WT", lightText},
    }};
    for (const auto &[name, ink] : icons)
        QTest::newRow(name) << QStringLiteral(":/resources/icons/%1.svg").arg(QLatin1String(name)) << box << ink;
}

// Every path the widgets name must resolve, through both loaders they use, and
// be drawn in the colour its name promises.
void ResourcesTest::images()
{
    QFETCH(QString, path);
    QFETCH(QSize, viewBox);
    QFETCH(QColor, ink);

    QSvgRenderer renderer(path);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(QPointF(0, 0), QSizeF(viewBox)));
    QVERIFY(!QImage(path).isNull());

    const QImage image = render(renderer, 80);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            ++opaque;
            // Where two antialiased edges overlap, rounding may shift a channel by one.
            const bool sameInk = std::abs(qRed(pixel) - ink.red()) <= 1 && std::abs(qGreen(pixel) - ink.green()) <= 1 &&
                                 std::abs(qBlue(pixel) - ink.blue()) <= 1;
            if (ink.isValid() && !sameInk)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(QColor(pixel).name())));
        }
    }
    QVERIFY(opaque > 0);
}

void ResourcesTest::signalBars_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bars");
    QTest::addColumn<bool>("struck");

    QTest::newRow("grey") << ":/resources/icons/SignalBar_GR.svg" << 4 << false;
    QTest::newRow("one") << ":/resources/icons/SignalBar_1.svg" << 1 << false;
    QTest::newRow("two") << ":/resources/icons/SignalBar_2.svg" << 2 << false;
    QTest::newRow("three") << ":/resources/icons/SignalBar_3.svg" << 3 << false;
    QTest::newRow("four") << ":/resources/icons/SignalBar_4.svg" << 4 << false;
    QTest::newRow("no connection") << ":/resources/icons/SignalBarNo_GR.svg" << 4 << true;
}

// The rows and the connection panel swap these images in place, so the bars must
// sit on the same grid in every file, to a tenth of a view-box unit.
void ResourcesTest::signalBars()
{
    QFETCH(QString, path);
    QFETCH(int, bars);
    QFETCH(bool, struck);

    QSvgRenderer renderer(path);
    const QImage image = render(renderer, 800);
    const std::array<double, 4> left{7.64, 14.38, 21.12, 27.86};
    const std::array<double, 4> height{6.75, 13.5, 20.25, 27};
    const double width = 4.5, bottom = 33.5, e = 0.1;

    for (int bar = 0; bar < 4; ++bar) {
        const double x = left[bar], top = bottom - height[bar], middleY = bottom - height[bar] / 2;
        const double middleX = x + width / 2;
        const bool drawn = bar < bars;
        QCOMPARE(qAlpha(at(image, middleX, middleY)) > 0, drawn);
        QCOMPARE(qAlpha(at(image, middleX, bottom - e)) > 0, drawn);
        if (!drawn || struck)
            continue;
        QVERIFY2(qAlpha(at(image, x + e, middleY)) > 0, "left edge");
        QVERIFY2(qAlpha(at(image, x + width - e, middleY)) > 0, "right edge");
        QVERIFY2(qAlpha(at(image, middleX, top + e)) > 0, "top edge");
        QVERIFY2(qAlpha(at(image, x - e, middleY)) == 0, "left of the bar");
        QVERIFY2(qAlpha(at(image, x + width + e, middleY)) == 0, "right of the bar");
        QVERIFY2(qAlpha(at(image, middleX, top - e)) == 0, "above the bar");
        QVERIFY2(qAlpha(at(image, middleX, bottom + e)) == 0, "below the bar");
    }
    // Between the first two bars, well above the first, only the strike line can be.
    QCOMPARE(qAlpha(at(image, 13.26, 15.26)) == 255, struck);
}

void ResourcesTest::spinnerTurnsByItsOwnAnimation()
{
    QSvgRenderer renderer(QStringLiteral(":/resources/icons/Loading_WT.svg"));
    QVERIFY(renderer.animated());
    QCOMPARE(renderer.animationDuration(), 3000);

    // The renderer plays the animation against the clock; the ink must move round
    // the centre rather than drift, or the circle would wobble in the rows.
    const auto inkCentre = [](const QImage &image) {
        double sumX = 0, sumY = 0, weight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double alpha = qAlpha(image.pixel(x, y));
                sumX += alpha * x, sumY += alpha * y, weight += alpha;
            }
        return QPointF(sumX / weight, sumY / weight);
    };
    const QImage first = render(renderer, 120);
    QImage later;
    QTRY_VERIFY_WITH_TIMEOUT((later = render(renderer, 120)) != first, 2000);
    const QPointF centre(59.5, 59.5);
    QVERIFY((inkCentre(first) - centre).manhattanLength() < 1.0);
    QVERIFY((inkCentre(later) - centre).manhattanLength() < 1.0);
}

void ResourcesTest::backgroundByObjectName_data()
{
    using Factory = std::function<QWidget *(QWidget *)>;
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QColor>("background");

    const Factory widget = [](QWidget *parent) { return new QWidget(parent); };
    const Factory label = [](QWidget *parent) { return new QLabel(parent); };
    const Factory svg = [](QWidget *parent) { return new QSvgWidget(parent); };
    const Factory button = [](QWidget *parent) { return new QPushButton(parent); };

    QTest::newRow("plain widget") << widget << QString() << panel;
    QTest::newRow("main-app") << widget << "main-app" << QColor(0x21, 0x20, 0x24);
    QTest::newRow("separator") << widget << "separator" << QColor(0x41, 0x41, 0x41);
    QTest::newRow("section-container") << widget << "section-container" << accentRed;
    QTest::newRow("bottom-library-section") << widget << "bottom-library-section" << QColor(0x41, 0x41, 0x41);
    QTest::newRow("section-label") << label << "section-label" << accentRed;
    QTest::newRow("active-label") << label << "active-label" << QColor(0x3A, 0xB5, 0x4B);
    QTest::newRow("passive-label") << label << "passive-label" << QColor(0xE0, 0x0C, 0x0E);
    QTest::newRow("section-header-icon") << svg << "section-header-icon" << accentRed;
    QTest::newRow("plain button") << button << QString() << QColor(0xDC, 0xF9, 0xE2);
    QTest::newRow("value-config button") << button << "value-config" << panel;
    QTest::newRow("close-button") << button << "close-button" << panel;
}

// A misspelt selector or a rule lost to an earlier mistake shows here as the
// wrong colour in the middle of the widget.
void ResourcesTest::backgroundByObjectName()
{
    using Factory = std::function<QWidget *(QWidget *)>;
    QFETCH(Factory, make);
    QFETCH(QString, objectName);
    QFETCH(QColor, background);

    QWidget host;
    host.resize(200, 80);
    QWidget *widget = make(&host);
    widget->setObjectName(objectName);
    widget->setGeometry(0, 0, 200, 80);
    QCOMPARE(shownAt(host, QPoint(100, 45)), background);
}

void ResourcesTest::plainPushButtonIsPaleAndRedOnHover()
{
    QWidget host;
    host.resize(120, 60);
    auto *button = new QPushButton(&host);
    button->setGeometry(10, 10, 100, 40);
    button->ensurePolished();
    QCOMPARE(button->palette().color(QPalette::ButtonText), panel);
    QCOMPARE(shownAt(host, QPoint(15, 30)), QColor(0xDC, 0xF9, 0xE2));

    QVERIFY(hover(host, button));
    QCOMPARE(shownAt(host, QPoint(15, 30)), accentRed);
}

void ResourcesTest::invalidBorderAppearsOnRepolish_data()
{
    QTest::addColumn<bool>("frame");
    QTest::addColumn<QColor>("validBorder");
    QTest::newRow("line edit") << false << QColor(Qt::white);
    QTest::newRow("password frame") << true << lightText;
}

void ResourcesTest::invalidBorderAppearsOnRepolish()
{
    QFETCH(bool, frame);
    QFETCH(QColor, validBorder);

    QWidget host;
    host.resize(200, 80);
    const auto makeInput = [&]() -> QWidget * {
        if (!frame)
            return new QLineEdit(&host);
        auto *passwordFrame = new QFrame(&host); // as the password rows build it
        passwordFrame->setFrameShape(QFrame::StyledPanel);
        passwordFrame->setObjectName(QStringLiteral("password-field"));
        return passwordFrame;
    };
    QWidget *input = makeInput();
    input->setGeometry(20, 20, 160, 44);
    const QPoint topEdge(100, 20);
    QCOMPARE(shownAt(host, topEdge), validBorder);

    // Style sheets are matched at polish time: the property alone changes nothing.
    input->setProperty("invalid", true);
    QCOMPARE(shownAt(host, topEdge), validBorder);
    repolish(*input);
    QCOMPARE(shownAt(host, topEdge), invalidRed);

    input->setProperty("invalid", false);
    repolish(*input);
    QCOMPARE(shownAt(host, topEdge), validBorder);
}

void ResourcesTest::navButtonFollowsItsObjectName()
{
    QWidget host;
    host.resize(62, 62);
    auto *button = new QPushButton(&host);
    button->setCheckable(true);
    button->setChecked(true);
    button->setObjectName(QStringLiteral("nav-btn-active"));
    button->setGeometry(10, 10, 42, 42);
    const QPoint inside(14, 31);
    QCOMPARE(shownAt(host, inside), accentRed);

    button->setChecked(false);
    button->setObjectName(QStringLiteral("nav-btn"));
    repolish(*button);
    QCOMPARE(shownAt(host, inside), panel);

    QVERIFY(hover(host, button));
    QCOMPARE(shownAt(host, inside), accentRed);
}

QTEST_MAIN(ResourcesTest)
#include "tst_resources.moc"
