// Drives the real main window the way a user would and saves what it shows. It takes
// the account from QUILLMAST_DEMO_EMAIL / QUILLMAST_DEMO_PASSWORD and the screenshot
// folder from its first argument.
#include "AppLog.h"
#include "Application.h"
#include "DraggableListItem.h"
#include "FirmwarePanel.h"
#include "FleetPanel.h"
#include "FleetModel.h"
#include "JobPanel.h"
#include "Library.h"
#include "MultiConfig.h"
#include "Service.h"
#include "SingleConfig.h"
#include "SnapshotSection.h"
#include "ValueConfigComponent.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

using namespace VelkorGUI;

namespace {

class Tour {
public:
    Tour(Application &window, QString folder) : window(window), folder(std::move(folder)) {}

    void shoot(const QString &name)
    {
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (window.grab().save(path))
            std::printf("tour: %s\n", qPrintable(path));
    }

    // Waits for a condition while the event loop runs; false when it never came.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    template <typename W> W *visible(const std::function<bool(W *)> &match) const
    {
        for (W *widget : window.findChildren<W *>())
            if (widget->isVisible() && match(widget))
                return widget;
        return nullptr;
    }

    QPushButton *button(const QString &text) const
    {
        return visible<QPushButton>([&](QPushButton *b) { return b->text() == text; });
    }

    QPushButton *navButton(const QString &toolTip) const
    {
        return visible<QPushButton>([&](QPushButton *b) { return b->toolTip() == toolTip; });
    }

    bool click(QPushButton *target)
    {
        if (!target)
            return false;
        QTest::mouseClick(target, Qt::LeftButton);
        QTest::qWait(300);
        return true;
    }

    bool signIn(const QString &email, const QString &password)
    {
        auto *emailEdit = visible<QLineEdit>([](QLineEdit *e) { return e->placeholderText() == QLatin1String("Email"); });
        auto *passwordEdit =
            visible<QLineEdit>([](QLineEdit *e) { return e->placeholderText() == QLatin1String("Password"); });
        if (!emailEdit || !passwordEdit)
            return false;
        QTest::keyClicks(emailEdit, email);
        QTest::keyClicks(passwordEdit, password);
        shoot(QStringLiteral("01-sign-in"));
        click(button(QStringLiteral("Sign in")));
        return waitFor([this] { return library() && library()->isVisible(); }, 15000);
    }

    Library *library() const { return window.findChild<Library *>(); }

    // A radio of the job just run: its snapshots, the one from before the job compared with
    // what the radio holds now, in the wide window and in a narrow one.
    void radioSnapshots(const QString &host)
    {
        pressRow(host, false);
        click(button(QStringLiteral("Settings")));
        auto *section = visible<SnapshotSection>([](SnapshotSection *) { return true; });
        if (!section || !waitFor([section] { return section->list()->isEnabled(); }, 10000))
            return;
        QSignalSpy compared(section, &SnapshotSection::diffShown);
        section->list()->setCurrentRow(0);
        compared.wait(15000);
        const auto showSection = [this, section] {
            QTest::qWait(300); // the comparison's rows take their place first
            for (QWidget *w = section->parentWidget(); w; w = w->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(w)) {
                    area->ensureWidgetVisible(section, 0, 0);
                    break;
                }
            QTest::qWait(300);
        };
        showSection();
        shoot(QStringLiteral("07c-radio-snapshots"));
        const QSize wide = window.size();
        window.resize(1024, 700);
        QTest::qWait(800);
        showSection();
        shoot(QStringLiteral("07d-radio-snapshots-1024x700"));
        window.resize(wide);
        QTest::qWait(500);
    }

    // A firmware rollout over the fleet page's radios: the plan first, then its progress
    // up to the pause after the canary, and one wave on.
    void firmwareRollout()
    {
        auto *fleet = window.findChild<FleetPanel *>();
        auto *table = fleet ? fleet->findChild<QTableView *>(QStringLiteral("fleet-table")) : nullptr;
        auto *panel = window.findChild<FirmwarePanel *>();
        QTemporaryDir images;
        if (!table || !panel || !images.isValid())
            return;
        table->selectAll();
        click(navButton(QStringLiteral("Firmware")));
        // A test image as the simulated radios take it: "QMFW", the version in 32 bytes, then data.
        const QString path = images.filePath(QStringLiteral("quillos-3.5.0.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray image = QByteArrayLiteral("QMFW") + QByteArray("3.5.0").leftJustified(32, '\0');
        for (int i = 0; image.size() < 2 * 1024 * 1024; ++i)
            image.append(static_cast<char>((i * 2654435761u) >> 13));
        file.write(image);
        file.close();
        QSignalSpy ready(panel, &FirmwarePanel::imageReady);
        panel->loadImage(path);
        if (!ready.wait(10000))
            return;
        click(button(QStringLiteral("Fleet selection")));
        click(button(QStringLiteral("Show plan")));
        shoot(QStringLiteral("15-firmware-plan"));
        click(panel->startButton());
        waitFor([panel] { return panel->continueButton()->isEnabled(); }, 60000);
        QTest::qWait(300);
        shoot(QStringLiteral("16-firmware-canary"));
        click(panel->continueButton());
        waitFor([panel] { return panel->summaryLabel()->text().contains(QStringLiteral("in progress")); }, 10000);
        QTest::qWait(600);
        shoot(QStringLiteral("17-firmware-progress"));
    }

    void pressRow(const QString &host, bool onCircle)
    {
        DraggableListItem *row = library() ? library()->item(host) : nullptr;
        if (!row)
            return;
        const QRect area = onCircle ? row->getSelectionCircleRect() : row->getTextRect();
        QTest::mouseClick(row, Qt::LeftButton, {}, area.center());
        QTest::qWait(500);
    }

private:
    Application &window;
    QString folder;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillmast-tour SCREENSHOT_FOLDER\n");
        return 2;
    }
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmast"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmast"));
    AppLog::openDailyLog();
    AppLog::install();
    QFile styleSheet(QStringLiteral(":/resources/main.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app->setStyleSheet(QString::fromLatin1(styleSheet.readAll()));
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));

    auto window = std::make_unique<Application>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    // A refresh every 5 s instead of 15 s, so the few minutes of the tour give the fleet page's
    // sparklines and the history chart a line to show; every value is still one a radio reported.
    if (auto *service = window->findChild<Service *>())
        service->setAutoRefreshInterval(5000);
    Tour tour(*window, QString::fromLocal8Bit(argv[1]));
    QTest::qWait(800);
    tour.shoot(QStringLiteral("00-start"));

    if (!tour.signIn(qEnvironmentVariable("QUILLMAST_DEMO_EMAIL"), qEnvironmentVariable("QUILLMAST_DEMO_PASSWORD"))) {
        tour.shoot(QStringLiteral("01-sign-in-failed"));
        std::fprintf(stderr, "tour: sign-in did not succeed\n");
        return 1;
    }
    QTest::qWait(700);
    tour.shoot(QStringLiteral("02-library-connecting"));
    QTest::qWait(9000);
    tour.shoot(QStringLiteral("03-library"));

    tour.pressRow(QStringLiteral("127.0.50.2"), false);
    tour.click(tour.button(QStringLiteral("Settings")));
    QTest::qWait(1500);
    tour.shoot(QStringLiteral("04-radio-settings"));
    tour.click(tour.button(QStringLiteral("Information")));
    tour.shoot(QStringLiteral("05-radio-information"));
    tour.click(tour.button(QStringLiteral("Associations")));
    tour.shoot(QStringLiteral("06-radio-associations"));
    tour.pressRow(QStringLiteral("127.0.50.5"), true);
    tour.pressRow(QStringLiteral("127.0.50.12"), true);
    QTest::qWait(500);
    tour.shoot(QStringLiteral("07-multi-device"));

    // An MCS change of the selected radios runs as one job; the column lists what each radio did.
    if (auto *multi = tour.visible<MultiConfig>([](MultiConfig *) { return true; })) {
        if (auto *mcs = multi->findChildren<ValueConfigComponent *>().value(0)) {
            QTest::mouseClick(mcs->findChild<QPushButton *>(QStringLiteral("value-config")), Qt::LeftButton);
            QTest::keyClicks(mcs->findChild<QLineEdit *>(), QStringLiteral("7"));
            mcs->sendPressed();
            JobPanel *panel = multi->jobPanel();
            Tour::waitFor(
                [panel] { return panel && panel->isVisible() && !panel->summary()->text().contains("pending"); },
                15000);
            QTest::qWait(300);
            tour.shoot(QStringLiteral("07b-multi-device-job"));
        }
    }
    tour.radioSnapshots(QStringLiteral("127.0.50.2"));

    tour.pressRow(QStringLiteral("127.0.50.2"), false); // single selection again
    tour.click(tour.library() ? tour.library()->addDeviceButton() : nullptr);
    tour.shoot(QStringLiteral("08-add-device"));

    tour.click(tour.navButton(QStringLiteral("Settings")));
    tour.shoot(QStringLiteral("09-settings"));
    tour.click(tour.navButton(QStringLiteral("Alerts")));
    tour.shoot(QStringLiteral("10-alerts"));

    // The fleet page after a few refresh cycles (QM_TOUR_FLEET_WAIT_S, a minute unless set), so each
    // radio's last hour shows a line; weakest links first.
    tour.click(tour.navButton(QStringLiteral("Fleet")));
    if (auto *fleet = tour.visible<QTableView>([](QTableView *t) { return t->objectName() == "fleet-table"; }))
        fleet->sortByColumn(FleetModel::SnrColumn, Qt::AscendingOrder);
    bool waitSet = false;
    const int waitSeconds = qEnvironmentVariableIntValue("QM_TOUR_FLEET_WAIT_S", &waitSet);
    QTest::qWait(1000 * (waitSet ? waitSeconds : 120));
    tour.shoot(QStringLiteral("11-fleet"));

    // One radio's link history, recorded since the tour began; the last hour shows it best.
    // In a wide window it stands beside the radio's column; in a narrow one, in it.
    tour.click(tour.navButton(QStringLiteral("Radios")));
    tour.pressRow(QStringLiteral("127.0.50.5"), false);
    tour.click(tour.button(QStringLiteral("History")));
    tour.click(tour.button(QStringLiteral("1 h")));
    QTest::qWait(1000);
    tour.shoot(QStringLiteral("12-radio-history"));

    // The antenna alignment of that radio, beside its column and then in a narrow window.
    const QSize wide = window->size();
    tour.click(tour.button(QStringLiteral("Align")));
    QTest::qWait(6000);
    tour.shoot(QStringLiteral("13-radio-align"));
    window->resize(1024, 700);
    QTest::qWait(1500);
    tour.shoot(QStringLiteral("14-radio-align-1024x700"));
    window->resize(wide);

    tour.click(tour.navButton(QStringLiteral("Fleet")));
    tour.firmwareRollout();

    window.reset();
    app.reset();
    return 0;
}
