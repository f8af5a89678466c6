// GUI-thread lateness while a rollout uploads an 8 MB image to 20 simulated radios,
// with the firmware page showing it. Run by hand: firmware_bench [uploads-at-once] [image-MB]
#include "LatenessProbe.h"

#include <FirmwarePanel.h>
#include <RolloutDriver.h>

#include <Fleet.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace VelkorGUI;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    registerMetaTypes();
    // Positional: uploads at once (3) and image size in MB (8); a word that is not a number gives
    // 0.
    const int parallel = argc > 1 ? std::atoi(argv[1]) : 3;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 8;
    constexpr int kRadios = 20;

    radiosim::FleetOptions options;
    options.count = kRadios;
    options.firstAddress = "127.0.98.1";
    options.port = 0;
    auto radios = radiosim::generateFleet(options);
    if (!radios)
        return 1;
    // Each radio is down for 500 ms while it upgrades.
    for (auto &radio : *radios)
        radio.upgradeDownMs = 500;
    radiosim::Fleet fleet(std::move(*radios));
    if (!fleet.start())
        return 1;

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.bin");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // The image is 3.5.0 and every radio starts at 3.4.1, so each of the 20 receives the
        // upload.
        const std::string image = radiosim::makeTestImage("3.5.0", std::size_t(megabytes) * 1024 * 1024);
        file.write(image.data(), qint64(image.size()));
    }
    const auto image = FirmwareImage::load(path);
    if (!image)
        return 1;

    std::vector<RolloutRadio> list;
    for (std::size_t i = 0; i < fleet.size(); ++i)
        list.push_back({QString::fromStdString(fleet.host(i)), {}, DeviceState::ACTIVE, true, i == 0, "3.4.1"});
    // Every host gets the same credentials, matching the simulator's log-in.
    RolloutDriver driver([](const QString &host) { return std::optional<RadioAccess>({host, "admin", "admin", {}}); },
                         dir.filePath("state.json"));
    driver.setTiming({60000, 200});
    FirmwarePanel panel(&driver, {});
    panel.resize(1400, 875);
    panel.show();

    RolloutOptions rollout;
    rollout.parallelUploads = parallel;
    // With 100 percent every radio goes in one wave, so --uploads-at-once alone limits how many
    // upload together.
    rollout.wavePercent = 100;
    // Straight on after the canary: the figure is about the uploads.
    QObject::connect(&driver, &RolloutDriver::stateChanged, &driver, [&driver] {
        // Queued so the rollout continues after this stateChanged handler has returned, not inside
        // it.
        if (driver.plan() && driver.plan()->pause() == RolloutPlan::Pause::AfterCanary)
            QMetaObject::invokeMethod(&driver, &RolloutDriver::continueRollout, Qt::QueuedConnection);
    });
    // The page's first paint is not the rollout's cost.
    QCoreApplication::processEvents();
    LatenessProbe probe;
    QElapsedTimer clock;
    clock.start();
    probe.start();
    driver.start(RolloutPlan(image->name, image->md5, qint64(image->bytes->size()), "3.5.0", list, rollout), *image);
    // The loop ends when the rollout finishes; the clock and the probe then cover the whole
    // rollout.
    QObject::connect(&driver, &RolloutDriver::rolloutFinished, &app, &QCoreApplication::quit);
    app.exec();
    probe.stop();
    std::printf("firmware_bench: %d radios, %d MB image, %d uploads at once: %.1f s, %s\n", kRadios, megabytes,
                parallel, clock.elapsed() / 1000.0, qPrintable(driver.plan()->summary()));
    // The probe's default 5 ms interval, hence the label.
    std::printf("GUI lateness (5 ms timer): p50 %.2f ms, p99 %.2f ms, max %.2f ms; GUI CPU per tick max %.2f ms\n",
                probe.percentile(0.5), probe.percentile(0.99), probe.max(), probe.cpuMax());
    return 0;
}
