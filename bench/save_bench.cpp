// Cost of one field update in the settings file with 10 and with 1000 stored
// radios, the cost of the deferred rewrite that follows a burst of updates, and
// the cost of removing one radio (rewrite of the array and of the file included).
//   save_bench
#include <Save.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace VelkorGUI;

namespace {

RadioInfo fullRadio(int i)
{
    RadioInfo r;
    r.host = QStringLiteral("127.0.%1.%2").arg(100 + i / 250).arg(1 + i % 250);
    r.name = QStringLiteral("Radio %1").arg(i);
    r.username = "admin";
    r.password = "admin";
    r.state = DeviceState::ACTIVE;
    r.firmware = Velkor::Firmware{};
    r.wirelessInfo =
        Velkor::WirelessInfo{9, "0x1", "02:51:00:00:00:01", "mesh point", 0, "6", "2437", "20 MHz", "23.00 dBm", {}};
    r.supportedFrequencies = {{"2450", {{1, 2412}, {6, 2437}, {11, 2462}}, {5, 10, 20, 40}},
                              {"5800", {{149, 5745}, {157, 5785}}, {20, 40, 80}}};
    r.mcs = TimestampedValue<int>{7, QDateTime::currentDateTime()};
    r.power = TimestampedValue<int>{20, QDateTime::currentDateTime()};
    r.frequency = TimestampedValue<Velkor::Frequency>{{"2450", 6, 2437, 20}, QDateTime::currentDateTime()};
    return r;
}

struct Figures {
    double updateMicros;
    double syncMillis;
    qint64 fileBytes;
    double removeMillis;
};

Figures measure(int radios, int updates, int serial)
{
    const QString name = QStringLiteral("/bench-%1.ini").arg(serial);
    Save save(name);
    std::vector<RadioInfo> stored;
    for (int i = 0; i < radios; ++i)
        stored.push_back(fullRadio(i));
    QList<RadioInfo *> all;
    for (auto &r : stored)
        all.append(&r);
    save.replaceAllRadios(all);

    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pick(0, radios - 1);
    QElapsedTimer timer;
    timer.start();
    for (int u = 0; u < updates; ++u) {
        const auto &r = stored[static_cast<std::size_t>(pick(rng))];
        save.saveMcsValue(r.host, TimestampedValue<int>{u % 15, QDateTime::currentDateTime()});
    }
    const double updateMicros = double(timer.nsecsElapsed()) / 1000.0 / (updates * 2); // two keys each
    // The cost of one rewrite of this file (the store defers and coalesces them).
    QSettings probe(save.filePath(), QSettings::IniFormat);
    probe.setValue("Radios/1/mcsValue", 3);
    timer.restart();
    probe.sync();
    const double syncMillis = double(timer.nsecsElapsed()) / 1e6;
    const qint64 fileBytes = QFileInfo(save.filePath()).size();

    // A radio near the front, so nearly every entry moves down.
    timer.restart();
    (void)save.removeRadio(stored[1].host);
    const double removeMillis = double(timer.nsecsElapsed()) / 1e6;
    return {updateMicros, syncMillis, fileBytes, removeMillis};
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_LOGGING_RULES", "velkor.*=false");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmast");

    std::printf("%8s %22s %24s %12s %20s\n", "radios", "field update (us/key)", "one rewrite (ms)", "file bytes",
                "remove one (ms)");
    double small = 0;
    int serial = 0;
    for (int radios : {10, 100, 1000}) {
        measure(radios, 500, ++serial); // warm-up
        const Figures f = measure(radios, 4000, ++serial);
        if (radios == 10)
            small = f.updateMicros;
        std::printf("%8d %22.2f %24.2f %12lld %20.2f\n", radios, f.updateMicros, f.syncMillis,
                    static_cast<long long>(f.fileBytes), f.removeMillis);
        if (radios == 1000)
            std::printf("ratio 1000/10 radios per field update: %.2f (target < 2)\n", f.updateMicros / small);
    }
    return 0;
}
