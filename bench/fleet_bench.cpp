// The backend with a whole fleet: a real Service (manager, workers, settings file)
// against the simulator with N radios and L ms per answer.
//   fleet_bench [--radios 10,100,500] [--latency-ms 20] [--cycles 3] [--tls12] [--no-resumption]
//               [--no-keep-alive] [--pin] [--hung N] [--first-address 127.0.90.1] [--no-batch | --both]
// --tls12, --no-resumption and --no-keep-alive pass the simulator's switches on; --pin
// runs the simulator on CPU 0 and this process on CPU 1, as if the radios were other
// machines. --hung N runs each size twice: alone, then with N radios that never answer
// among them (half drop every SYN, half leave the TLS hello unanswered).
// After the cycles it prints the radios' live sessions and log-ins (from the simulator's status).
// --no-batch sends every refresh as single calls (QUILLMAST_NO_BATCH=1), as before JSON-RPC
// batches; --both runs each size batched, then unbatched, so the two compare under one load.
// "req/r cold" and "req/r/c" are the HTTPS requests the radios answered per radio in the cold
// start and per radio per refresh cycle (the key read at first contact is a handshake, not a request).
#include <Manager.h>
#include <Save.h>
#include <Service.h>
#include <UpdatePayload.h>
#include <Velkor/Velkor.h>

#include "LatenessProbe.h"
#include "ProcStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

using namespace VelkorGUI;

namespace {


// Counts rewrites of the settings file (QSaveFile renames a new file into place).
class RewriteCounter : public QObject {
public:
    RewriteCounter(const QString &file) : path(file)
    {
        fd = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(fd, QFileInfo(file).absolutePath().toLocal8Bit().constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { drain(); });
    }
    ~RewriteCounter() override { ::close(fd); }
    void drain()
    {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                auto *event = reinterpret_cast<inotify_event *>(p);
                if (event->len > 0 && QString::fromLocal8Bit(event->name) == QFileInfo(path).fileName() &&
                    (event->mask & IN_MOVED_TO)) {
                    ++rewrites;
                    bytes += QFileInfo(path).size();
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
    }
    void reset() { rewrites = 0, bytes = 0; }
    int rewrites = 0;
    qint64 bytes = 0;

private:
    QString path;
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
};

// Finds the longest single event the GUI thread handles.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuSeconds();
        const int type = event->type();
        const QByteArray name = receiver->metaObject()->className();
        const bool result = QCoreApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        const double cpuMs = (threadCpuSeconds() - cpu0) * 1000;
        if (cpuMs > 4) {
            // The GUI thread's own long events, by receiver and event type.
            auto &slot = heavy[name + " event " + QByteArray::number(type)];
            ++slot.first;
            slot.second = std::max(slot.second, cpuMs);
        }
        if (ns > longest) {
            longest = ns;
            longestWhat = name + " event " + QByteArray::number(type) + ", of which on CPU " +
                          QByteArray::number((threadCpuSeconds() - cpu0) * 1000, 'f', 1) + " ms";
        }
        return result;
    }
    qint64 longest = 0;
    QByteArray longestWhat;
    QMap<QByteArray, std::pair<int, double>> heavy; // events over 4 ms of CPU: count, longest
};

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

struct SimulatorSwitches {
    bool tls12 = false;
    bool noResumption = false;
    bool noKeepAlive = false;
    bool pinned = false;
    QString firstAddress = "127.0.90.1";
};

// Failed requests by error text, of the radios that answer and of the hung ones.
struct Failures {
    QMap<QString, int> healthy, hung;
    int healthyCount() const
    {
        int n = 0;
        for (int count : healthy)
            n += count;
        return n;
    }
};

// What the radios hold, from the simulator's status lines: live sessions and log-ins.
struct SessionCounts {
    int radios = 0;
    int maxSessions = 0;
    long sessions = 0;
    long logins = 0;
    long requests = 0;
    long handshakes = 0;
    long resumed = 0;
};

SessionCounts sessionCounts(QProcess &sim, int radios)
{
    SessionCounts counts;
    const QRegularExpression figures(QStringLiteral(R"( requests=(\d+) sessions=(\d+) logins=(\d+) handshakes=(\d+) resumed=(\d+))"));
    sim.write("status\n");
    waitUntil(
        [&] {
            while (sim.canReadLine()) {
                const auto match = figures.match(QString::fromUtf8(sim.readLine()));
                if (!match.hasMatch())
                    continue;
                ++counts.radios;
                counts.requests += match.captured(1).toLong();
                counts.maxSessions = std::max(counts.maxSessions, match.captured(2).toInt());
                counts.sessions += match.captured(2).toInt();
                counts.logins += match.captured(3).toLong();
                counts.handshakes += match.captured(4).toLong();
                counts.resumed += match.captured(5).toLong();
            }
            return counts.radios >= radios;
        },
        30000);
    return counts;
}

struct Lateness {
    double p50 = 0, p99 = 0, max = 0;
    static Lateness of(const std::vector<double> &samples)
    {
        return {LatenessProbe::percentile(samples, 0.5), LatenessProbe::percentile(samples, 0.99),
                LatenessProbe::percentile(samples, 1.0)};
    }
};

struct Row {
    int radios;
    int hung;
    bool batched;
    double requestsCold, requestsPerCycle;
    double coldStart, ideal, cycle, cycleGuiCpu, cpuPerRadioCycle, coldCpuPerRequestMs;
    Lateness cold, refresh;
    double rssPerRadioKb;
    long threads;
    int rewritesCold, rewritesCycle;
    qint64 bytesCycle;
    bool complete;
    std::vector<int> healthyFailures; // cold start, then each refresh cycle
};

// The same radios as `--count radios` (the first ones of a fleet are alike for one
// seed), followed by `hung` that never answer, alternately dropping SYNs and leaving
// the TLS hello unanswered.
QString writeFleetFile(const QString &folder, int radios, int hung)
{
    QStringList entries;
    for (int i = 0; i < radios; ++i)
        entries << "{}";
    for (int i = 0; i < hung; ++i)
        entries << (i % 2 == 0 ? R"({"faults":{"blackHole":true}})" : R"({"faults":{"tarpit":true}})");
    const QString path =
        folder + QStringLiteral("/fleet-bench-%1-%2-%3.json").arg(QCoreApplication::applicationPid()).arg(radios).arg(hung);
    std::ofstream(path.toStdString()) << "{\"radios\":[" << entries.join(',').toStdString() << "]}\n";
    return path;
}

QStringList startSimulator(QProcess &sim, int radios, int hung, int latency, const SimulatorSwitches &switches)
{
    // The radios are other machines in the field; niced, the simulator does not
    // take the GUI thread's share of this machine's two cores.
    QStringList arguments{
        "-n",         "19",     RADIOSIM_PATH, "--count",      QString::number(radios),  "--first-address",
        switches.firstAddress, "--port", "0",  "--latency-ms", QString::number(latency), "--seed",
        "7"};
    const QString fleetFile = hung > 0 ? writeFleetFile(QDir::tempPath(), radios, hung) : QString();
    if (hung > 0)
        arguments << "--fleet" << fleetFile;
    if (switches.tls12)
        arguments << "--tls12-only";
    if (switches.noResumption)
        arguments << "--no-resumption";
    if (switches.noKeepAlive)
        arguments << "--no-keep-alive";
    if (switches.pinned) {
        sim.setProgram("taskset");
        sim.setArguments(QStringList{"-c", "0", "nice"} + arguments);
    } else {
        sim.setProgram("nice");
        sim.setArguments(arguments);
    }
    sim.start();
    if (!sim.waitForStarted() || !waitUntil([&] { return sim.canReadLine() || sim.waitForReadyRead(10); }, 60000))
        return {};
    const QString ready = QString::fromUtf8(sim.readLine()).trimmed();
    if (!fleetFile.isEmpty())
        QFile::remove(fleetFile);
    return ready.section(": ", 1).split(' ', Qt::SkipEmptyParts);
}

double handshakeSeconds(const QString &host, int latency)
{
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        Velkor::Velkor client(host.toStdString(), true);
        QElapsedTimer t;
        t.start();
        (void)client.authenticate("admin", "admin");
        times.push_back(double(t.nsecsElapsed()) / 1e9 - latency / 1000.0);
        // Not the fleet's sessions: leave the radio's session count to the backend.
        if (const auto token = client.getToken())
            (void)client.sendRequest(Velkor::Velkor::requestBuilder(
                Velkor::json::array({std::string(*token), "session", "destroy", Velkor::json::object()})));
    }
    std::sort(times.begin(), times.end());
    return std::max(0.0, times[times.size() / 2]);
}

Row run(int radios, int hung, int latency, int cycles, int serial, const SimulatorSwitches &switches, bool batched)
{
    Row row{};
    row.radios = radios;
    row.hung = hung;
    row.batched = batched;
    // Read by every client and by the manager at each refresh.
    if (batched)
        qunsetenv("QUILLMAST_NO_BATCH");
    else
        qputenv("QUILLMAST_NO_BATCH", "1");
    QProcess sim;
    const QStringList listed = startSimulator(sim, radios, hung, latency, switches);
    if (listed.size() != radios + hung) {
        std::fprintf(stderr, "simulator did not start\n");
        return row;
    }
    // The ones that answer are `hosts`; the hung ones go in between them into the
    // library, spread evenly, as they would be in the field.
    QStringList hosts, hungHosts, library;
    for (const QString &entry : listed)
        (entry.endsWith(')') ? hungHosts : hosts) << entry.section('(', 0, 0);
    for (qsizetype i = 0, h = 0; i < hosts.size(); ++i) {
        library << hosts[i];
        while (h < hungHosts.size() && (h + 1) * hosts.size() <= (i + 1) * hungHosts.size())
            library << hungHosts[h++];
    }

    const QString file = QStringLiteral("/fleet-%1.ini").arg(serial);
    {
        std::vector<RadioInfo> seeded(static_cast<std::size_t>(library.size()));
        QList<RadioInfo *> all;
        for (qsizetype i = 0; i < library.size(); ++i) {
            RadioInfo &r = seeded[static_cast<std::size_t>(i)];
            r.host = library[i];
            r.username = "admin";
            r.password = "admin";
            r.state = DeviceState::ACTIVE;
            all.append(&r);
        }
        Save(file).replaceAllRadios(all);
    }
    const double perRequest = handshakeSeconds(hosts.front(), latency);
    // One radio's cold start runs these requests one after another on its worker: the
    // log-in, then one batch of the reads; unbatched: firmware, interface, models,
    // stations, power (interface), frequency (interface + board), then MCS (stations).
    const int coldRequests = batched ? 2 : 9;
    row.ideal = coldRequests * (latency / 1000.0 + perRequest);

    const long rssBase = procStatus("VmRSS:");
    LatenessProbe probe;
    auto service = std::make_unique<Service>(nullptr, file);
    RewriteCounter counter(service->radioSave()->filePath());
    // What the library panel does on every successful connection outcome.
    QObject::connect(service.get(), &Service::radioInfoUpdated, service.get(),
                     [&](const QString &host, RequestType type, const QVariantResult &update) {
                         if (type == RequestType::CONNECTION && update &&
                             updatePayload<RequestType::CONNECTION>(*update) == Status::SUCCESS)
                             service->refreshAllRadioInfo(host, false);
                     });
    // Failed requests by error text: the radios that answer have none.
    Failures failures;
    QObject::connect(service.get(), &Service::radioInfoUpdated, service.get(),
                     [&](const QString &host, RequestType, const QVariantResult &update) {
                         if (!update)
                             ++(hungHosts.contains(host) ? failures.hung
                                                         : failures.healthy)[QString::fromStdString(update.error().message)];
                     });
    Manager *manager = service->radioManager();
    const auto missing = [&](const QString &host) {
        const RadioInfo *r = *manager->getRadioInfo(host);
        QStringList lacks;
        if (!r->firmware)
            lacks << "firmware";
        if (!r->wirelessInfo)
            lacks << "wireless info";
        if (r->supportedFrequencies.empty())
            lacks << "supported frequencies";
        if (!r->associations)
            lacks << "associations";
        if (!r->power)
            lacks << "power";
        if (!r->frequency)
            lacks << "frequency";
        if (r->associations && !r->associations->value.empty() && !r->mcs)
            lacks << "MCS";
        if (!r->requestsInProgress.isEmpty())
            lacks << "(requests in progress)";
        return lacks;
    };
    const auto everythingKnown = [&] {
        for (const QString &host : hosts)
            if (!missing(host).isEmpty())
                return false;
        return true;
    };
    const auto settled = [&] {
        for (const QString &host : library)
            if (!(*manager->getRadioInfo(host))->requestsInProgress.isEmpty())
                return false;
        return true;
    };

    const SessionCounts start = sessionCounts(sim, radios);
    probe.start();
    QElapsedTimer clock;
    clock.start();
    const double guiCold0 = threadCpuSeconds();
    const double cpuCold0 = processCpuSeconds();
    service->loadSavedRadios();
    const double loadSeconds = double(clock.nsecsElapsed()) / 1e9;
    row.complete = waitUntil(everythingKnown, 120000);
    row.coldStart = double(clock.nsecsElapsed()) / 1e9;
    // The requests per radio in a cold start (see `ideal`); the client's whole CPU.
    row.coldCpuPerRequestMs = (processCpuSeconds() - cpuCold0) * 1000.0 / (double(coldRequests) * radios);
    row.cold = Lateness::of(probe.samples);
    const auto tickBreakdown = [&](const char *phase) {
        // Lateness is wall time; GUI-thread CPU and run-queue wait per 5 ms tick tell whose it is.
        std::fprintf(stderr,
                     "  [%d radios] %s, per 5 ms tick: GUI-thread CPU p99 %.1f max %.1f ms; waiting for a CPU p99 %.1f "
                     "max %.1f ms\n",
                     radios, phase, LatenessProbe::percentile(probe.cpuSamples, 0.99), probe.cpuMax(),
                     LatenessProbe::percentile(probe.runDelaySamples, 0.99),
                     LatenessProbe::percentile(probe.runDelaySamples, 1.0));
    };
    tickBreakdown("cold start");
    if (!row.complete) {
        int named = 0;
        for (const QString &host : hosts) {
            const QStringList lacks = missing(host);
            if (!lacks.isEmpty() && named++ < 10)
                std::fprintf(stderr, "  incomplete: %s lacks %s\n", qPrintable(host), qPrintable(lacks.join(", ")));
        }
    }
    std::fprintf(stderr, "  [%d radios] loadSavedRadios %.3f s, GUI-thread CPU during cold start %.3f s\n", radios,
                 loadSeconds, threadCpuSeconds() - guiCold0);
    row.healthyFailures.push_back(failures.healthyCount());
    row.rewritesCold = counter.rewrites;
    row.rssPerRadioKb = double(procStatus("VmHWM:") - rssBase) / radios; // peak, above the empty baseline
    row.threads = procStatus("Threads:");

    const SessionCounts before = sessionCounts(sim, radios);
    row.requestsCold = double(before.requests - start.requests) / radios;
    double cycleTotal = 0, guiCpuTotal = 0, cpuTotal = 0;
    counter.reset();
    probe.start();
    for (int c = 0; c < cycles; ++c) {
        const int failedBefore = failures.healthyCount();
        QCoreApplication::processEvents();
        const double gui0 = threadCpuSeconds(), cpu0 = processCpuSeconds();
        clock.restart();
        // As the refresh timer starts a cycle: a slice of radios per event-loop turn.
        service->refreshActiveRadiosInSlices();
        const auto cycleDone = [&] { return !service->refreshCycleHandingOut() && settled(); };
        waitUntil(cycleDone, 60000);
        // The connection outcomes start the device refresh; wait for it to settle too.
        waitUntil(cycleDone, 60000);
        cycleTotal += double(clock.nsecsElapsed()) / 1e9;
        row.healthyFailures.push_back(failures.healthyCount() - failedBefore);
        guiCpuTotal += threadCpuSeconds() - gui0;
        cpuTotal += processCpuSeconds() - cpu0;
    }
    probe.stop();
    row.refresh = Lateness::of(probe.samples);
    tickBreakdown("refresh cycles");
    row.cycle = cycleTotal / cycles;
    row.cycleGuiCpu = guiCpuTotal / cycles;
    row.cpuPerRadioCycle = cpuTotal / cycles / radios;
    row.rewritesCycle = counter.rewrites / std::max(1, cycles);
    row.bytesCycle = counter.bytes / std::max(1, cycles);
    const SessionCounts after = sessionCounts(sim, radios);
    row.requestsPerCycle = double(after.requests - before.requests) / radios / std::max(1, cycles);
    std::fprintf(stderr, "  [%d radios] TLS handshakes the radios finished: cold start %ld (%ld resumed), cycles %ld (%ld resumed)\n",
                 radios, before.handshakes - start.handshakes, before.resumed - start.resumed,
                 after.handshakes - before.handshakes, after.resumed - before.resumed);
    if (after.radios == radios && before.radios == radios) {
        // The refresh runs every 15 s: 240 cycles an hour.
        const double loginsPerCycle = double(after.logins - before.logins) / radios / std::max(1, cycles);
        std::fprintf(stderr,
                     "  [%d radios] after %d refresh cycles: live sessions per radio mean %.2f max %d; "
                     "log-ins per radio: %.2f per cycle, %.0f per hour at one cycle per 15 s (plus the first)\n",
                     radios, cycles, double(after.sessions) / radios, after.maxSessions, loginsPerCycle,
                     loginsPerCycle * 240);
    }
    for (auto it = failures.healthy.cbegin(); it != failures.healthy.cend(); ++it)
        std::fprintf(stderr, "  [%d radios] %d failed: %s\n", radios, it.value(), qPrintable(it.key()));
    for (auto it = failures.hung.cbegin(); it != failures.hung.cend(); ++it)
        std::fprintf(stderr, "  [%d hung radios] %d failed: %s\n", hung, it.value(), qPrintable(it.key()));

    service.reset();
    sim.terminate();
    sim.waitForFinished(10000);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    SimulatorSwitches switches;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        switches.tls12 |= arg == "--tls12";
        switches.noResumption |= arg == "--no-resumption";
        switches.noKeepAlive |= arg == "--no-keep-alive";
        switches.pinned |= arg == "--pin";
    }
    std::vector<bool> modes{true};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-batch")
            modes = {false};
        else if (std::string(argv[i]) == "--both")
            modes = {true, false};
    }
    if (switches.pinned) {
        // Before any thread starts: every thread of this process inherits CPU 1.
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        CPU_SET(1, &cpus);
        if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            std::perror("sched_setaffinity");
    }

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_LOGGING_RULES", "velkor.*=false");
    TimedApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmast");

    QList<int> sizes{10, 100, 500};
    int latency = 20, cycles = 3, hung = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--radios") {
            sizes.clear();
            for (const QString &n : args[++i].split(','))
                sizes << n.toInt();
        } else if (args[i] == "--latency-ms") {
            latency = args[++i].toInt();
        } else if (args[i] == "--cycles") {
            cycles = args[++i].toInt();
        } else if (args[i] == "--hung") {
            hung = args[++i].toInt();
        } else if (args[i] == "--first-address") {
            switches.firstAddress = args[++i];
        }
    }

    std::printf("latency %d ms per answer, %d refresh cycles per size; simulator TLS %s%s%s%s\n", latency, cycles,
                switches.tls12 ? "1.2 only" : "1.2 and 1.3", switches.noResumption ? ", no resumption" : "",
                switches.noKeepAlive ? ", closes after every answer" : ", keeps connections alive",
                switches.pinned ? "; simulator pinned to CPU 0, this process to CPU 1" : "");
    std::printf("%6s %5s %10s %7s %7s %7s %6s %7s %8s %11s %9s %17s %17s %9s %7s %7s %10s\n", "radios", "batch",
                "req/r cold", "req/r/c", "cold(s)", "ideal(s)", "ratio", "cycle(s)", "guiCpu(s)", "cpu/radio/c",
                "cpu/req ms", "cold p50/p99/max", "cycle p50/p99/max", "peakRSSkB/r", "threads", "rw cold", "rw/cycle");
    int serial = 0;
    std::vector<std::pair<int, bool>> runs; // fleet size, batched
    for (int radios : sizes)
        for (const bool batched : modes)
            runs.emplace_back(radios, batched);
    for (const auto &[radios, batched] : runs) {
        std::vector<Row> rows;
        for (int withHung : hung > 0 ? std::vector<int>{0, hung} : std::vector<int>{0}) {
            const Row r = run(radios, withHung, latency, cycles, ++serial, switches, batched);
            rows.push_back(r);
            const QString label =
                withHung > 0 ? QStringLiteral("%1+%2").arg(r.radios).arg(withHung) : QString::number(r.radios);
            std::printf("%6s %5s %10.2f %7.2f %7.2f %7.2f %6.1f %7.2f %8.3f %11.5f %9.3f %5.1f/%5.1f/%5.0f "
                        "%5.1f/%5.1f/%5.0f %9.1f %7ld %7d %4d/%lldkB%s\n",
                        qPrintable(label), r.batched ? "yes" : "no", r.requestsCold, r.requestsPerCycle, r.coldStart,
                        r.ideal, r.coldStart / r.ideal, r.cycle, r.cycleGuiCpu, r.cpuPerRadioCycle,
                        r.coldCpuPerRequestMs, r.cold.p50, r.cold.p99, r.cold.max, r.refresh.p50, r.refresh.p99,
                        r.refresh.max, r.rssPerRadioKb, r.threads, r.rewritesCold, r.rewritesCycle,
                        static_cast<long long>(r.bytesCycle / 1024), r.complete ? "" : "  (cold start incomplete)");
            std::fflush(stdout);
            std::fprintf(stderr, "  longest GUI-thread event: %.1f ms (%s)\n", double(app.longest) / 1e6,
                         app.longestWhat.constData());
            app.longest = 0;
            for (auto it = app.heavy.cbegin(); it != app.heavy.cend(); ++it)
                std::fprintf(stderr, "  GUI-thread events over 4 ms of CPU: %d x %s, longest %.1f ms\n",
                             it.value().first, it.key().constData(), it.value().second);
            app.heavy.clear();
        }
        if (rows.size() == 2) {
            QStringList failed;
            for (std::size_t phase = 0; phase < rows[1].healthyFailures.size(); ++phase)
                failed << QString::number(rows[1].healthyFailures[phase]);
            std::printf("       with %d hung: cold start %.2fx of the %d alone; failed requests of the %d that answer "
                        "(cold start, then each cycle): %s\n",
                        hung, rows[1].coldStart / rows[0].coldStart, radios, radios, qPrintable(failed.join(' ')));
            std::fflush(stdout);
        }
    }
    return 0;
}
