// The firmware page: nothing reaches a radio before the plan is shown and started;
// then the table follows each radio and the log tells what happened.
#include <FirmwarePanel.h>
#include <RolloutDriver.h>
#include <TestServers.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace VelkorGUI;

namespace {

// Processes pending events first so that text changes the layout posted are painted, then saves a
// grab of the panel to the given PNG path.
void shoot(QWidget &panel, const QString &path)
{
    QCoreApplication::processEvents(); // the layout requests a change of text posted
    panel.grab().save(path);
}

} // namespace

class FirmwarePanelTest : public QObject {
    Q_OBJECT

private slots:
    void planFirstThenProgress();
};

// Walks one rollout through the panel: load an image, choose the radios and a canary, show the
// plan, check that no radio was contacted, start, wait at the pause after the canary, continue,
// and check the finished table, summary and log.
void FirmwarePanelTest::planFirstThenProgress()
{
    registerMetaTypes();
    // Counts every request any simulated radio receives, so the test can prove that showing a plan
    // sends nothing.
    std::atomic<int> requests{0};
    auto fleet = qmtest::startFleet(
        "127.0.97.1", 4,
        [](std::vector<radiosim::RadioConfig> &radios) {
            for (auto &radio : radios)
                radio.upgradeDownMs = 300;
        },
        [&requests](const std::string &) { ++requests; });
    QVERIFY(fleet);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString imagePath = dir.filePath("quillos-3.5.0.bin");
    {
        // The file lives in its own scope so it is closed, and its bytes written, before loadImage
        // reads it.
        QFile file(imagePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string bytes = radiosim::makeTestImage("3.5.0", 400'000);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    QStringList all;
    for (std::size_t i = 0; i < fleet->size(); ++i)
        all << QString::fromStdString(fleet->host(i));
    // Hands out admin credentials only for hosts of this fleet and nullopt for any other host; the
    // rollout state file goes into the temporary folder.
    RolloutDriver driver(
        [&all](const QString &host) -> std::optional<RadioAccess> {
            if (!all.contains(host))
                return std::nullopt;
            return RadioAccess{host, "admin", "admin", {}};
        },
        dir.filePath("rollout.json"));
    driver.setTiming({15000, 100});
    FirmwarePanelSources sources;
    sources.fleetSelection = [&all] { return all; };
    // Each host becomes a row named by its 1-based place in the fleet, so all[2] is "radio 3";
    // only the first host gets true in the fifth field, and the checks below show that radio being
    // treated as the base.
    sources.radios = [&all](const QStringList &hosts) {
        std::vector<RolloutRadio> radios;
        for (const QString &host : hosts)
            radios.push_back({host, QStringLiteral("radio %1").arg(all.indexOf(host) + 1), DeviceState::ACTIVE, true,
                              host == all.front(), QStringLiteral("3.4.1")});
        return radios;
    };
    FirmwarePanel panel(&driver, sources);
    // QM_FIRMWARE_SHOTS=FOLDER saves the page as the window shows it (style sheet, the
    // window's width less the navigation column); QM_FIRMWARE_SIZE=WxH picks the window.
    const QString shots = qEnvironmentVariable("QM_FIRMWARE_SHOTS");
    if (!shots.isEmpty()) {
        QFile style(QStringLiteral(":/resources/main.qss"));
        if (style.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromLatin1(style.readAll()));
    }
    // The default 1400x875 gives a panel 1328 pixels wide and 875 high; a missing part of the size
    // string reads as 0.
    const QStringList size = qEnvironmentVariable("QM_FIRMWARE_SIZE", "1400x875").split('x');
    panel.resize(size.value(0).toInt() - 72, size.value(1).toInt());
    panel.show();

    // Without an image there is no plan.
    QVERIFY(!panel.showPlan());
    // The spy is attached before loadImage so the signal cannot be missed.
    QSignalSpy ready(&panel, &FirmwarePanel::imageReady);
    panel.loadImage(imagePath);
    QVERIFY(ready.wait(10000));
    QCOMPARE(panel.findChild<QLineEdit *>("firmware-version")->text(), QStringLiteral("3.5.0"));
    panel.chooseRadios(sources.fleetSelection());
    // The base device is not offered as the canary.
    auto *canary = panel.findChild<QComboBox *>("firmware-canary");
    // Four radios less the base leave three candidates, plus one further entry; index 2 therefore
    // picks all[2], since all[0] is the base and is left out of the list.
    QCOMPARE(canary->count(), 1 + 3);
    canary->setCurrentIndex(2);
    // Start stays disabled until a plan has been shown.
    QVERIFY(!panel.startButton()->isEnabled());
    QVERIFY(panel.showPlan());
    QVERIFY(panel.startButton()->isEnabled());

    auto *model = panel.table()->model();
    QCOMPARE(model->rowCount(), 4);
    // The canary is planned first, as its own wave.
    QCOMPARE(model->index(0, RolloutModel::RadioColumn).data().toString(), "radio 3 · " + all[2]);
    QCOMPARE(model->index(0, RolloutModel::WaveColumn).data().toString(), QStringLiteral("canary"));
    // The base radio is planned last, in wave 3, which gives four waves counting the canary's.
    QCOMPARE(model->index(3, RolloutModel::WaveColumn).data().toString(), QStringLiteral("3 (base, last)"));
    QVERIFY(panel.summaryLabel()->text().startsWith("Plan for quillos-3.5.0.bin (version 3.5.0), 4 waves"));
    QCOMPARE(requests.load(), 0); // shown, not started
    if (!shots.isEmpty())
        shoot(panel, shots + "/firmware-plan.png");

    // Attached before the start so the finish is caught even if it comes quickly.
    QSignalSpy finished(&driver, &RolloutDriver::rolloutFinished);
    QVERIFY(panel.startRollout());
    QVERIFY(!panel.startButton()->isEnabled());
    // The continue button becomes enabled only when the rollout pauses after the canary; this
    // waits up to 30 s for that.
    QTRY_VERIFY_WITH_TIMEOUT(panel.continueButton()->isEnabled(), 30000);
    QVERIFY(panel.pauseLabel()->text().contains("after the canary"));
    // At the pause, only the canary has been applied and the next radio has not been touched.
    QCOMPARE(model->index(0, RolloutModel::StageColumn).data().toString(), QStringLiteral("applied"));
    QCOMPARE(model->index(1, RolloutModel::StageColumn).data().toString(), QStringLiteral("pending"));
    if (!shots.isEmpty())
        shoot(panel, shots + "/firmware-canary.png");
    QTest::mouseClick(panel.continueButton(), Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    // On failure, the summary text is printed.
    QVERIFY2(panel.summaryLabel()->text().contains("4 of 4 applied"), qPrintable(panel.summaryLabel()->text()));
    QVERIFY(panel.logView()->toPlainText().contains("Firmware rollout finished"));
    // The log names the base host with the version it now reports.
    QVERIFY(panel.logView()->toPlainText().contains(all[0] + ": applied - runs 3.5.0"));
    if (!shots.isEmpty())
        shoot(panel, shots + "/firmware-done.png");
}

QTEST_MAIN(FirmwarePanelTest)
#include "tst_firmwarepanel.moc"
