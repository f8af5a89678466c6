// Antenna alignment beside a refreshing fleet: how long from a radio's answer to the
// number on screen, how many reads a second the alignment keeps, and how late the GUI
// thread runs meanwhile.
//   align_bench [--radios 500] [--seconds 60] [--refresh-ms 15000] [--latency-ms 20]
// The aligned radio is simulated in this process, so the moment it answers is known: each
// of its answers carries a new signal level, and the time the view paints that level is
// the number on screen. The other radios run in a radiosim process and refresh as usual.
#include <AlignmentSession.h>
#include <AlignmentView.h>
#include <Fleet.h>
#include <Manager.h>
#include <Save.h>
#include <Service.h>
#include <UpdatePayload.h>

#include "BenchFleet.h"
#include "LatenessProbe.h"
#include "ProcStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>

using namespace VelkorGUI;

namespace {

// Both the aligned radio's answer callback and the paint filter read this one steady clock, so the
// difference of two readings is the time from an answer leaving the radio to its number being
// painted.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Paint times of the label, by the text it paints.
class PaintWatch : public QObject {
public:
    // Called with the label's text and the steady time of each paint; main sets it to match the
    // text against the answer times.
    std::function<void(const QString &, qint64)> painted;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only paint events are timed, and the watched object is treated as a QLabel, so the
        // filter must be installed on a label.
        if (event->type() == QEvent::Paint)
            painted(static_cast<QLabel *>(watched)->text(), steadyNs());
        // Returning false lets the label go on to paint: the filter only watches.
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Offscreen only when the caller chose no platform, so a display can still be used to look at
    // the view.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set before QApplication exists, so the application's config location is a temporary folder
    // removed on exit.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmast"));
    // Turns off the library's and Qt's chatty categories so the output is the bench's own lines.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.*=false\nqt.svg=false\nqt.multimedia*=false"));

    int radios = 500, seconds = 60, refreshMs = 15000, latency = 20;
    const QStringList args = app.arguments();
    // Stops one before the end so each flag has a value after it; an unknown word is skipped and
    // its value is then read as a flag.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--radios")
            radios = args[++i].toInt();
        else if (args[i] == "--seconds")
            seconds = args[++i].toInt();
        else if (args[i] == "--refresh-ms")
            refreshMs = args[++i].toInt();
        else if (args[i] == "--latency-ms")
            latency = args[++i].toInt();
    }
    std::printf("align_bench: alignment of 1 radio beside %d radios refreshing every %d ms (%d ms per answer), %d s\n",
                radios, refreshMs, latency, seconds);

    // The aligned radio: each answer it gives carries the next level of a 30-step cycle.
    std::mutex mutex;
    // Keyed by SNR, that is level + 95 against the -95 noise: level -53 gives key 42. A level that
    // comes round again before it is painted overwrites its older time.
    std::map<int, qint64> answeredAt; // signal level -> when its answer went out
    std::unique_ptr<radiosim::Fleet> aligned;
    // Atomic and the map under `mutex`: the answer callback and the GUI thread's paint filter both
    // touch this state.
    std::atomic<int> step{0};
    {
        radiosim::FleetOptions options;
        options.firstAddress = "127.0.86.1";
        options.port = 0;
        // Only the first generated config becomes the aligned radio; its one station starts at -60
        // over -95.
        auto configs = radiosim::generateFleet(options);
        (*configs)[0].stations = {{"", -60, -95}};
        // Only lines that name "assoclist" are station reads. Each one moves the level a step:
        // step 0 gives -50 (SNR 45), step 29 gives -79 (SNR 16), and step 30 starts again at -50.
        aligned = std::make_unique<radiosim::Fleet>(std::move(*configs), [&](const std::string &line) {
            if (line.find("\"assoclist\"") == std::string::npos)
                return;
            const int level = -50 - step++ % 30;
            // The level is pinned before its time is stored, so the stored time marks when that
            // level became the answer.
            aligned->radio(0).pinStationSignal(std::nullopt, level);
            std::lock_guard lock(mutex);
            answeredAt[level + 95] = steadyNs();
        });
        // Setup failures all exit with 2, before any figure is printed.
        if (!aligned->start()) {
            std::fprintf(stderr, "the aligned radio did not start\n");
            return 2;
        }
    }
    const QString alignedHost = QString::fromStdString(aligned->host(0));

    QProcess sim;
    const QStringList hosts = startSimulator(sim, radios, latency, false, QStringLiteral("127.0.87.1"));
    if (hosts.size() < radios) {
        std::fprintf(stderr, "radiosim gave %lld hosts\n", static_cast<long long>(hosts.size()));
        return 2;
    }
    {
        // One extra slot, last, for the aligned radio; the pointers into `stored` stay valid
        // because the vector is never resized and they are used only inside this block.
        std::vector<RadioInfo> stored(static_cast<std::size_t>(hosts.size() + 1));
        QList<RadioInfo *> all;
        for (qsizetype i = 0; i <= hosts.size(); ++i) {
            RadioInfo &info = stored[static_cast<std::size_t>(i)];
            info.host = i == hosts.size() ? alignedHost : hosts[i];
            info.username = info.password = QStringLiteral("admin");
            info.state = DeviceState::ACTIVE;
            all.append(&info);
        }
        Save(QStringLiteral("/align-bench.ini")).replaceAllRadios(all);
    }
    Service service(nullptr, QStringLiteral("/align-bench.ini"));
    // On each successful connection the radio's full info is fetched, as the library panel does,
    // so the fleet loads the GUI thread the way the window would.
    QObject::connect(&service, &Service::radioInfoUpdated, &service,
                     [&](const QString &host, RequestType type, const QVariantResult &update) {
                         if (type == RequestType::CONNECTION && update &&
                             updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                             service.refreshAllRadioInfo(host, false);
                     });
    service.setAutoRefreshInterval(refreshMs);
    service.loadSavedRadios();
    service.startAutoRefresh();
    // Up to three minutes for every radio, the aligned one included, to connect; the bench goes on
    // when some did not and says so.
    const bool connected = waitUntil(
        [&] {
            for (const QString &host : hosts + QStringList{alignedHost})
                if (const auto info = service.radioManager()->getRadioInfo(host);
                    !info || (*info)->connectionStatus != Status::SUCCESS)
                    return false;
            return true;
        },
        180000);
    std::printf("fleet connected%s\n", connected ? "" : " (incomplete)");

    auto *session = new AlignmentSession(&service, alignedHost);
    // 30 s longer than the measurement, so the session is still reading when the window closes.
    session->setDuration(qint64(seconds + 30) * 1000);
    if (const auto started = session->start(); !started) {
        std::fprintf(stderr, "alignment refused: %s\n", qPrintable(started.error()));
        return 2;
    }
    AlignmentView view(session, QStringLiteral("Aligned"));
    view.resize(640, 480);
    view.show();
    // The figure exists only after the view has built it; the filter can be installed on it only
    // then.
    waitUntil([&] { return view.snrFigure(0) != nullptr; }, 5000);
    std::vector<double> toScreenMs;
    PaintWatch watch;
    watch.painted = [&](const QString &text, qint64 at) {
        // The first space-separated word of the text is the SNR: a text starting "42 " looks up
        // key 42. Texts with no pending answer are ignored, and erasing the entry counts repeated
        // paints of one value once.
        const int snr = text.section(QLatin1Char(' '), 0, 0).toInt();
        std::lock_guard lock(mutex);
        const auto it = answeredAt.find(snr);
        if (it == answeredAt.end())
            return;
        toScreenMs.push_back(double(at - it->second) / 1e6);
        answeredAt.erase(it);
    };
    view.snrFigure(0)->installEventFilter(&watch);

    LatenessProbe probe;
    const int readsBefore = session->readsAnswered();
    const double cpu0 = threadCpuSeconds();
    probe.start();
    // The condition never holds, so this simply runs the event loop for the whole measuring time.
    waitUntil([] { return false; }, seconds * 1000);
    probe.stop();
    // Only the reads answered inside the window, not those of the setup before it.
    const int reads = session->readsAnswered() - readsBefore;
    std::printf("reads %d in %d s: %.2f per second\n", reads, seconds, double(reads) / seconds);
    std::printf("answer to number on screen: %zu samples, p50 %.2f p99 %.2f max %.2f ms\n", toScreenMs.size(),
                LatenessProbe::percentile(toScreenMs, 0.5), LatenessProbe::percentile(toScreenMs, 0.99),
                toScreenMs.empty() ? 0.0 : *std::max_element(toScreenMs.begin(), toScreenMs.end()));
    // The GUI-thread CPU figure is this thread's time since `cpu0`, taken just before the probe
    // started.
    std::printf("GUI lateness: ticks %zu p50 %.2f p99 %.2f max %.2f ms; GUI busy between ticks p99 %.2f max %.2f ms; "
                "GUI thread CPU %.1f s\n",
                probe.samples.size(), probe.percentile(0.5), probe.percentile(0.99), probe.max(),
                LatenessProbe::percentile(probe.cpuSamples, 0.99), probe.cpuMax(), threadCpuSeconds() - cpu0);
    // The watch is declared after the view and so destroyed before it; detaching it first leaves
    // the label with no filter that points at it.
    view.snrFigure(0)->removeEventFilter(&watch);
    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}
