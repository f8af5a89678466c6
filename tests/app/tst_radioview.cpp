// One radio's views in the main window: the history (and the alignment) beside the column
// where the window has room, in the column where it has not; toasts off the chart's newest
// values; the alignment started, refused and ended with the column.
#include "../backend/BackendFixture.h"

#include <AlignmentSession.h>
#include <AlignmentView.h>
#include <Application.h>
#include <HistoryChart.h>
#include <HistoryPanel.h>
#include <Library.h>
#include <Save.h>
#include <Service.h>
#include <SingleConfig.h>
#include <TemporaryProfile.h>
#include <TestServers.h>
#include <Toast.h>

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace VelkorGUI;

namespace {

SingleConfig *openColumn(const QWidget &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto columns = window.findChildren<SingleConfig *>();
    return columns.size() == 1 ? columns.first() : nullptr;
}

QRect onWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QPushButton *button(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class RadioViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void historyTakesTheFreeWidthAndFallsBackWhenNarrow();
    void toastsLeaveTheNewestValuesVisible();
    void alignmentStandsBesideTheColumnAndEndsWithIt();
    void alignmentOfAPassiveRadioSaysWhyNot();

private:
    QString host(int i) const { return QString::fromStdString(fleet->host(static_cast<std::size_t>(i))); }
    void setSize(int width, int height);
    void shoot(const QString &name);

    std::unique_ptr<radiosim::Fleet> fleet;
    std::unique_ptr<Application> window;
    Service *service = nullptr;
    Library *library = nullptr;
    const QString passiveHost = QStringLiteral("127.0.123.30");
};

void RadioViewTest::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("velkor.gui.ui.trace=false\nvelkor.gui.manager.trace=false\nqt.svg=false"));
    fleet = qmtest::startFleet("127.0.123.10", 2, [](std::vector<radiosim::RadioConfig> &radios) {
        for (auto &r : radios)
            r.stations = {{"", -60, -95}};
    });
    QVERIFY(fleet);
}

void RadioViewTest::init()
{
    window = std::make_unique<Application>();
    service = window->findChild<Service *>();
    library = window->findChild<Library *>();
    QVERIFY(service && library);
    window->onLoginSuccess(UserData{QStringLiteral("Ada"), QStringLiteral("ada@example.org"), QString()});
    RadioInfo *info = qmtest::newRadio(host(0), DeviceState::ACTIVE);
    info->name = QStringLiteral("North ridge");
    service->addRadio(info);
    RadioInfo *passive = qmtest::newRadio(passiveHost, DeviceState::PASSIVE);
    passive->name = QStringLiteral("River ford");
    service->addRadio(passive);
    QTRY_VERIFY_WITH_TIMEOUT((*service->radioManager()->getRadioInfo(host(0)))->connectionStatus == Status::SUCCESS &&
                                 (*service->radioManager()->getRadioInfo(host(0)))->requestsInProgress.isEmpty(),
                             15000);
    setSize(1400, 875);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void RadioViewTest::cleanup()
{
    window.reset();
    Save(QStringLiteral("/Quilm.ini")).replaceAllRadios({});
}

void RadioViewTest::setSize(int width, int height)
{
    window->resize(width, height);
    QCoreApplication::processEvents();
}

void RadioViewTest::shoot(const QString &name)
{
    // QM_RADIOVIEW_SHOTS=folder keeps what the window showed, for a look.
    const QString folder = qEnvironmentVariable("QM_RADIOVIEW_SHOTS");
    if (!folder.isEmpty())
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void RadioViewTest::historyTakesTheFreeWidthAndFallsBackWhenNarrow()
{
    auto *empty = window->findChild<QLabel *>(QStringLiteral("empty-state"));
    QVERIFY(empty && empty->isVisible());
    library->deviceSelected(host(0));
    SingleConfig *column = openColumn(*window);
    QVERIFY(column);
    auto *panel = qobject_cast<HistoryPanel *>(column->historyPanelWidget());
    QVERIFY(panel);

    // Wide: beside the column, most of the free width, as tall as the window allows.
    QTRY_VERIFY(column->isVisible() && panel->isVisible() && column->panelsBeside());
    QVERIFY(!column->isAncestorOf(panel));
    QVERIFY(!button(column, QStringLiteral("History"))->isVisible());
    const QRect columnRect = onWindow(column);
    const QRect chartRect = onWindow(panel->chart());
    QVERIFY(chartRect.left() > columnRect.right());
    QVERIFY2(chartRect.width() >= 500, qPrintable(QString::number(chartRect.width())));
    QVERIFY2(chartRect.height() >= 500, qPrintable(QString::number(chartRect.height())));
    QVERIFY(chartRect.right() <= window->width());
    shoot(QStringLiteral("radio-1400"));

    // It follows the window.
    setSize(1600, 1000);
    QTRY_VERIFY(onWindow(panel->chart()).width() > chartRect.width() + 150);

    // Narrow: back in the column, behind its History button.
    setSize(1024, 700);
    QTRY_VERIFY(!column->panelsBeside());
    QVERIFY(column->isAncestorOf(panel));
    QPushButton *history = button(column, QStringLiteral("History"));
    QVERIFY(history && history->isVisible());
    history->click();
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(onWindow(panel->chart()).right() <= onWindow(column).right());
    shoot(QStringLiteral("radio-1024"));

    // Wide again, then closed: the empty-state text as before.
    setSize(1400, 875);
    QTRY_VERIFY(column->panelsBeside() && panel->isVisible());
    const QPointer<HistoryPanel> gone = panel;
    library->deviceSelected(host(0));
    QVERIFY(!openColumn(*window));
    QVERIFY(!gone); // the column's panels leave with it
    QVERIFY(empty->isVisible());
    QVERIFY(!window->findChild<QWidget *>(QStringLiteral("radio-side-area"))->isVisible());
}

void RadioViewTest::toastsLeaveTheNewestValuesVisible()
{
    for (const auto &[width, height] : {std::pair{1400, 875}, std::pair{1024, 700}}) {
        setSize(width, height);
        library->deviceSelected(host(0));
        SingleConfig *column = openColumn(*window);
        QVERIFY(column);
        auto *panel = qobject_cast<HistoryPanel *>(column->historyPanelWidget());
        if (!column->panelsBeside())
            button(column, QStringLiteral("History"))->click();
        QTRY_VERIFY(panel->isVisible());
        window->showToast(QStringLiteral("Radio 127.0.0.99 could not be reached.\nCheck the connection."));
        window->showToast(QStringLiteral("Second message"), ToastType::Info);
        auto *toasts = window->findChild<ToastManager *>();
        QTRY_COMPARE(toasts->toasts().size(), 2);
        QCoreApplication::processEvents();
        // The chart's newest values: the right quarter of its plots and the latest-value line.
        const QRect chart = onWindow(panel->chart());
        const QRect newest(chart.left() + chart.width() * 3 / 4, chart.top(), chart.width() / 4, chart.height());
        const QRect latestLine(chart.left(), chart.top(), chart.width(), 20);
        for (Toast *toast : toasts->toasts()) {
            const QRect card = onWindow(toast);
            // Over the side area's older part, or left of the column: never over the column.
            QVERIFY(!card.intersects(onWindow(column)));
            QVERIFY2(!card.intersects(newest) && !card.intersects(latestLine),
                     qPrintable(QStringLiteral("%1x%2").arg(width).arg(height)));
        }
        if (width == 1400)
            shoot(QStringLiteral("radio-1400-toasts"));
        library->deviceSelected(host(0)); // closes it
        for (Toast *toast : toasts->toasts())
            toast->onDismiss();
    }
}

void RadioViewTest::alignmentStandsBesideTheColumnAndEndsWithIt()
{
    library->deviceSelected(host(0));
    SingleConfig *column = openColumn(*window);
    QVERIFY(column);
    button(column, QStringLiteral("Align"))->click();
    auto *view = qobject_cast<AlignmentView *>(column->alignmentViewWidget());
    QVERIFY(view);
    QVERIFY(view->session()->running());
    QVERIFY(service->autoRefreshPaused(host(0)));
    QVERIFY(!column->isAncestorOf(view)); // beside the column, above the history
    QVERIFY(onWindow(view).left() > onWindow(column).right());
    QVERIFY(onWindow(view).bottom() < onWindow(column->historyPanelWidget()).top());
    QVERIFY(!view->toneButton()->isChecked()); // the tone is off until asked for
    QTRY_VERIFY_WITH_TIMEOUT(view->snrFigure(0) && view->snrFigure(0)->text().endsWith(QStringLiteral(" dB")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(view->session()->readsAnswered() >= 3, 5000);
    shoot(QStringLiteral("align-1400"));

    setSize(1024, 700);
    QTRY_VERIFY(column->isAncestorOf(view)); // in the column when narrow, still running
    QVERIFY(view->session()->running());
    shoot(QStringLiteral("align-1024"));

    const QPointer<AlignmentView> gone = view;
    library->deviceSelected(host(0)); // the column closes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
    QVERIFY(!service->autoRefreshPaused(host(0)));
}

void RadioViewTest::alignmentOfAPassiveRadioSaysWhyNot()
{
    library->deviceSelected(passiveHost);
    SingleConfig *column = openColumn(*window);
    QVERIFY(column);
    button(column, QStringLiteral("Align"))->click();
    QVERIFY(!column->alignmentViewWidget());
    auto *toasts = window->findChild<ToastManager *>();
    QTRY_COMPARE(toasts->toasts().size(), 1);
    QVERIFY(toasts->toasts().first()->message().contains(QStringLiteral("River ford is PASSIVE")));
}

int main(int argc, char **argv)
{
    return qmtest::runInTemporaryProfile<QApplication, RadioViewTest>(argc, argv);
}

#include "tst_radioview.moc"
