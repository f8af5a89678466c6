// Cost of one field update in the settings file with 10 and with 1000 stored
// radios, the cost of the deferred rewrite that follows a burst of updates, and
// the cost of removing one radio (rewrite of the array and of the file included).
// --hostile: the file of 1000 radios that send the longest texts and lists they can
// (plain letters, and characters that the INI form escapes worst), and the GUI
// thread's time for adding one more such radio and removing one.
//   save_bench [--hostile]
#include <Save.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Every text `length` characters of `unit` (UTF-8), lists of `listLength` entries.
RadioInfo hostileRadio(int i, const std::string &unit, std::size_t length, std::size_t listLength, int number)
{
    std::string text;
    text.reserve(unit.size() * length);
    for (std::size_t n = 0; n < length; ++n)
        text += unit;
    RadioInfo r = fullRadio(i);
    r.name = QString::fromStdString(text);
    r.firmware = Velkor::Firmware{text, text, text, text, text, {text, text, text, text, text}, text, text};
    r.wirelessInfo = Velkor::WirelessInfo{
        number, text, text, text, number,
        text,   text, text, text, {number, number, number, number, number, number, number, number, number}};
    Velkor::SupportedFrequencies band{unit, std::vector<Velkor::Channel>(listLength, {number, number}),
                                      std::vector<int>(listLength, number)};
    r.supportedFrequencies.assign(20, band);
    r.supportedFrequencies.front().model = text;
    r.frequency = TimestampedValue<Velkor::Frequency>{{text, number, number, number}, QDateTime::currentDateTime()};
    r.mcs = TimestampedValue<int>{number, QDateTime::currentDateTime()};
    r.power = TimestampedValue<int>{number, QDateTime::currentDateTime()};
    return r;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measureHostile(const char *label, const std::string &unit, int number, int serial, bool ordinary = false)
{
    constexpr int kRadios = 1000;
    Save save(QStringLiteral("/hostile-%1.ini").arg(serial));
    {
        // Longer than every cap; the measured adds below send 4 MiB texts.
        std::vector<RadioInfo> stored;
        for (int i = 0; i < kRadios; ++i)
            stored.push_back(ordinary ? fullRadio(i) : hostileRadio(i, unit, 300, 100, number));
        QList<RadioInfo *> all;
        for (auto &r : stored)
            all.append(&r);
        save.replaceAllRadios(all);
    }
    const qint64 fileBytes = QFileInfo(save.filePath()).size();

    std::vector<double> adds;
    std::vector<double> removes;
    QElapsedTimer timer;
    for (int n = 0; n < 5; ++n) {
        RadioInfo extra = ordinary ? fullRadio(kRadios + n)
                                   : hostileRadio(kRadios + n, unit, 4 * 1024 * 1024 / unit.size(), 100, number);
        timer.start();
        (void)save.saveRadio(&extra);
        adds.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        (void)save.removeRadio(extra.host);
        removes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-28s %12.2f MB %10.1f kB/radio %12.2f %12.2f %12.2f %12.2f\n", label, double(fileBytes) / 1e6,
                double(fileBytes) / 1e3 / kRadios, median(adds), *std::max_element(adds.begin(), adds.end()),
                median(removes), *std::max_element(removes.begin(), removes.end()));
}

void hostile()
{
    std::printf("1000 hostile radios: every text 4 MiB when sent, 20 bands of 100 channels and bandwidths\n");
    std::printf("%-28s %15s %18s %12s %12s %12s %12s\n", "characters", "file", "", "add p50 ms", "add max ms",
                "remove p50", "remove max");
    measureHostile("letters ('x', small ints)", "x", 7, 1);
    // U+8080: both UTF-16 bytes are written as \x80; 0x80808080 likewise in every byte.
    measureHostile("worst escaping (U+8080)", "\xE8\x82\x80", static_cast<int>(0x80808080u), 2);
    measureHostile("for comparison: ordinary", "", 0, 3, true);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_LOGGING_RULES", "velkor.*=false");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmast");
    if (argc > 1 && std::strcmp(argv[1], "--hostile") == 0) {
        hostile();
        return 0;
    }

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
