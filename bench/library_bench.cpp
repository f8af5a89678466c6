// The library panel with a large fleet: how late the GUI thread's event loop runs
// while rows are added, while every row is updated over and over, and on select-all.
//   library_bench [--radios 500] [--rounds 5] [--png FILE]
//   library_bench --fleet [--radios 500] [--no-library]   (real traffic from the simulator on 127.0.60.x:
//   the stored library loaded as after sign-in, its connections, refresh cycles, select-all)
//   library_bench --fleet --job   (then one MCS change of every radio: as a job with its outcome panel
//   on screen, against the same sets and read-backs sent straight to the service)
#include <DraggableListItem.h>
#include <JobPanel.h>
#include <JobRunner.h>
#include <Library.h>
#include <Manager.h>
#include <Save.h>
#include <Service.h>
#include <UpdatePayload.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "LatenessProbe.h"
#include "ProcStatus.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <list>

using namespace VelkorGUI;

namespace {


// Runs one step per event-loop turn, as the backend's queued signals arrive.
void runSteps(std::deque<std::function<void()>> steps)
{
    QEventLoop loop;
    std::function<void()> next = [&] {
        if (steps.empty()) {
            loop.quit();
            return;
        }
        auto step = std::move(steps.front());
        steps.pop_front();
        static QElapsedTimer between;
        static double cpuBefore = 0;
        const qint64 gap = between.isValid() ? between.nsecsElapsed() / 1000 : 0;
        const qint64 gapCpu = qint64((threadCpuSeconds() - cpuBefore) * 1e6);
        QElapsedTimer t;
        t.start();
        const double stepCpu = threadCpuSeconds();
        step();
        if (qEnvironmentVariableIsSet("QM_BENCH_STEPS"))
            std::printf("  step %lld us (cpu %lld us), turn before %lld us (cpu %lld us)\n", t.nsecsElapsed() / 1000,
                        qint64((threadCpuSeconds() - stepCpu) * 1e6), gap, gapCpu);
        between.start();
        cpuBefore = threadCpuSeconds();
        QTimer::singleShot(0, &loop, next);
    };
    QTimer::singleShot(0, &loop, next);
    loop.exec();
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool pass(const LatenessProbe &probe)
{
    return probe.percentile(0.99) <= 16.0 && probe.max() <= 50.0;
}

void report(const char *phase, const LatenessProbe &probe, qint64 ms)
{
    std::printf("%-24s %5lld ms  ticks %5zu  lateness p50 %5.2f p99 %5.2f max %5.2f ms  %-11s"
                "  busy between ticks p99 %5.2f max %5.2f ms\n",
                phase, ms, probe.samples.size(), probe.percentile(0.5), probe.percentile(0.99), probe.max(),
                pass(probe) ? "ok" : "OVER TARGET", LatenessProbe::percentile(probe.cpuSamples, 0.99), probe.cpuMax());
}

template <typename Body> bool measure(const char *phase, Body body)
{
    LatenessProbe probe(1);
    QElapsedTimer clock;
    probe.start();
    clock.start();
    body();
    idle(50); // let the last paints and layouts run inside the window
    probe.stop();
    report(phase, probe, clock.elapsed());
    return pass(probe);
}

QVariantResult associations(int snr)
{
    Velkor::Association station;
    station.noise = -95;
    station.signal = -95 + snr;
    return makeUpdatePayload<RequestType::ASSOCIATION_GET>(std::vector<Velkor::Association>{station});
}

int synthetic(int radios, int rounds, const QString &png)
{
    Service service(nullptr, QStringLiteral("/library-bench.ini"));
    Library library(&service, nullptr);
    library.resize(343, 900);
    library.show();
    idle(50);

    // Rows the backend does not hold: the panel is measured, not the radios.
    std::list<RadioInfo> records;
    QStringList active;
    for (int i = 0; i < radios; ++i) {
        RadioInfo &info = records.emplace_back();
        info.host = QStringLiteral("127.0.%1.%2").arg(80 + i / 250).arg(1 + i % 250);
        info.name = i % 7 == 0 ? QStringLiteral("Ridge relay %1 on the northern slope above the quarry").arg(i)
                               : QStringLiteral("Mast %1").arg(i);
        info.state = i % 5 == 4 ? DeviceState::PASSIVE : DeviceState::ACTIVE;
        if (info.state == DeviceState::ACTIVE)
            active << info.host;
    }

    bool ok = true;
    ok &= measure("add rows", [&] {
        // Radios reach the panel a slice per turn, as the service hands saved radios over.
        std::deque<std::function<void()>> steps;
        auto it = records.begin();
        while (it != records.end()) {
            std::vector<RadioInfo *> slice;
            for (int n = 0; n < 32 && it != records.end(); ++n, ++it)
                slice.push_back(&*it);
            steps.push_back([&library, slice] {
                for (RadioInfo *info : slice)
                    library.addDevice(info->host, info);
            });
        }
        runSteps(std::move(steps));
    });

    ok &= measure("refresh storm", [&] {
        for (int round = 0; round < rounds; ++round) {
            std::deque<std::function<void()>> steps;
            // The automatic refresh starts every ACTIVE radio's connection check in one turn.
            steps.push_back([&] {
                for (const QString &host : active)
                    library.requestStarted(host, RequestType::CONNECTION);
            });
            // Results arrive spread over turns; a connected radio's refresh starts more reads.
            for (qsizetype first = 0; first < active.size(); first += 20) {
                const QStringList chunk = active.mid(first, 20);
                const bool failing = round % 3 == 2;
                steps.push_back([&library, chunk, failing] {
                    for (const QString &host : chunk) {
                        library.radioInfoUpdated(
                            host, RequestType::CONNECTION,
                            failing ? QVariantResult(backendError(Velkor::ErrorKind::Network, "timed out"))
                                    : makeUpdatePayload<RequestType::CONNECTION>(Status::SUCCESS));
                        for (RequestType type : {RequestType::ASSOCIATION_GET, RequestType::MCS_GET,
                                                 RequestType::POWER_GET, RequestType::FREQUENCY_GET})
                            library.requestStarted(host, type);
                    }
                });
            }
            for (qsizetype first = 0; first < active.size(); first += 20) {
                const QStringList chunk = active.mid(first, 20);
                steps.push_back([&library, chunk, first, round] {
                    int n = 0;
                    for (const QString &host : chunk) {
                        // Every bar level appears, and it changes from round to round.
                        const int snr = int((first + n) * 11 + round * 7) % 50 - 10;
                        ++n;
                        library.radioInfoUpdated(host, RequestType::ASSOCIATION_GET, associations(snr));
                        library.radioInfoUpdated(host, RequestType::MCS_GET,
                                                 makeUpdatePayload<RequestType::MCS_GET>(7));
                        library.radioInfoUpdated(host, RequestType::POWER_GET,
                                                 makeUpdatePayload<RequestType::POWER_GET>(20));
                        library.radioInfoUpdated(
                            host, RequestType::FREQUENCY_GET,
                            n % 9 == 0 ? QVariantResult(backendError(Velkor::ErrorKind::Network, "timed out"))
                                       : makeUpdatePayload<RequestType::FREQUENCY_GET>(
                                             Velkor::Frequency{"5800", 149, 5745, 20}));
                    }
                });
            }
            runSteps(std::move(steps));
            idle(300);
        }
        idle(2100); // every outcome shown and hidden again
    });

    if (!png.isEmpty()) {
        // Two rows selected and one request still running, as a user would see it mid-refresh.
        library.item(active.value(1))->setSelected(true);
        library.item(active.value(2))->setSelected(true);
        library.requestStarted(active.value(3), RequestType::MCS_GET);
        idle(200);
        library.grab().save(png);
        library.unselectAll();
    }
    ok &= measure("select all, twice", [&] {
        library.onSelectAllPressed();
        idle(100);
        library.onSelectAllPressed();
    });
    ok &= measure("scroll to the end", [&] {
        auto *area = library.list(DraggableListType::ACTIVE)->parentWidget()->parentWidget();
        if (auto *scroll = qobject_cast<QAbstractScrollArea *>(area)) {
            std::deque<std::function<void()>> steps;
            for (int i = 0; i < 60; ++i)
                steps.push_back(
                    [scroll] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 400); });
            runSteps(std::move(steps));
        }
    });

    std::printf("%s\n", ok ? "all phases within p99 <= 16 ms, max <= 50 ms" : "some phase over target");
    return ok ? 0 : 1;
}

// Every radio's MCS set, then its read-back 3 ms after the answer, as a job does them; the
// time until the last read-back answered.
qint64 plainSets(Service &service, const QStringList &hosts, const QString &value)
{
    QElapsedTimer clock;
    clock.start();
    QSet<QString> open(hosts.begin(), hosts.end());
    QEventLoop loop;
    const auto connection = QObject::connect(
        &service, &Service::radioInfoUpdated, &loop,
        [&](const QString &host, RequestType type, const QVariantResult &) {
            const auto info = service.radioManager()->getRadioInfo(host);
            // A radio without stations has no MCS to read back.
            const bool nothingToRead = info && (*info)->associations && (*info)->associations->value.empty();
            if (type == RequestType::MCS_SET && !nothingToRead)
                QTimer::singleShot(3, &service, [&service, host] { service.getMcs(host); });
            else if ((type == RequestType::MCS_GET || type == RequestType::MCS_SET) && open.remove(host) &&
                     open.isEmpty())
                loop.quit();
        });
    for (const QString &host : hosts)
        service.setMcs(host, value);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return clock.elapsed();
}

qint64 jobSets(JobRunner &runner, const QStringList &hosts, const QString &value, QString &summary)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    int id = 0;
    const auto connection = QObject::connect(&runner, &JobRunner::jobFinished, &loop, [&](int finished) {
        if (finished == id)
            loop.quit();
    });
    id = runner.start({JobKind::Mcs, value, {}}, hosts);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (runner.job(id) && !runner.job(id)->finished())
        loop.exec();
    QObject::disconnect(connection);
    summary = runner.job(id) ? runner.job(id)->summary() : QString();
    return clock.elapsed();
}

bool jobPhases(Service &service, const QStringList &hosts)
{
    JobRunner runner(&service);
    JobPanel panel(&runner);
    panel.resize(343, 500);
    panel.show();
    bool ok = true;
    for (int round = 0; round < 2; ++round) {
        qint64 plain = 0, job = 0;
        QString summary;
        const QString a = round == 0 ? QStringLiteral("5") : QStringLiteral("7");
        const QString b = round == 0 ? QStringLiteral("6") : QStringLiteral("8");
        ok &= measure("fleet: sets, no job", [&] { plain = plainSets(service, hosts, a); });
        ok &= measure("fleet: the same as a job", [&] { job = jobSets(runner, hosts, b, summary); });
        std::printf("round %d: plain %lld ms, job %lld ms, ratio %.2f (target <= 1.5); %s\n", round + 1, plain, job,
                    plain > 0 ? double(job) / double(plain) : 0.0, qPrintable(summary));
        ok &= plain > 0 && double(job) <= 1.5 * double(plain);
    }
    return ok;
}

int withFleet(int radios, bool withLibrary, bool withJob)
{
    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(RADIOSIM_PATH),
              {"--count", QString::number(radios), "--first-address", "127.0.60.1", "--port", "0"});
    if (!sim.waitForStarted(5000))
        return std::fprintf(stderr, "radiosim did not start\n"), 2;
    QStringList hosts;
    QElapsedTimer wait;
    wait.start();
    QByteArray output;
    while (hosts.size() < radios && wait.elapsed() < 60000) {
        sim.waitForReadyRead(1000);
        output += sim.readAllStandardOutput();
        hosts.clear();
        const QRegularExpression pair(QStringLiteral("(127\\.0\\.\\d+\\.\\d+:\\d+)"));
        for (auto match = pair.globalMatch(QString::fromUtf8(output)); match.hasNext();)
            hosts << match.next().captured(1);
        hosts.removeDuplicates();
    }
    if (hosts.size() < radios)
        return std::fprintf(stderr, "radiosim gave %lld hosts\n", static_cast<long long>(hosts.size())), 2;

    // The library as a signed-in user has it: every radio stored, ACTIVE.
    {
        std::vector<RadioInfo> stored(static_cast<std::size_t>(hosts.size()));
        QList<RadioInfo *> all;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            RadioInfo &info = stored[static_cast<std::size_t>(i)];
            info.host = hosts[i];
            info.username = info.password = QStringLiteral("admin");
            info.state = DeviceState::ACTIVE;
            all.append(&info);
        }
        Save(QStringLiteral("/library-bench-fleet.ini")).replaceAllRadios(all);
    }
    Service service(nullptr, QStringLiteral("/library-bench-fleet.ini"));
    // Without the panel the same run shows what the backend alone costs the GUI thread.
    std::unique_ptr<Library> panel;
    // Time spent in the panel's slots: connections made around the panel's own run in order, before and after it.
    // GUI-thread CPU time, outermost calls only (a slot may start backend work that signals again).
    double slotStart = 0, slotTotal = 0, slotMax = 0;
    long long slotCalls = 0;
    int depth = 0;
    const auto before = [&] {
        if (depth++ == 0)
            slotStart = threadCpuSeconds();
    };
    const auto after = [&] {
        if (--depth != 0)
            return;
        const double spent = threadCpuSeconds() - slotStart;
        slotTotal += spent;
        slotMax = std::max(slotMax, spent);
        ++slotCalls;
    };
    QObject::connect(&service, &Service::radioInfoUpdated, before);
    QObject::connect(&service, &Service::requestStarted, before);
    if (withLibrary) {
        panel = std::make_unique<Library>(&service, nullptr);
        panel->resize(343, 900);
        panel->show();
    }
    QObject::connect(&service, &Service::radioInfoUpdated, after);
    QObject::connect(&service, &Service::requestStarted, after);
    idle(50);
    bool ok = true;
    // What the window does after sign-in: every stored radio at once, then the connections.
    ok &= measure("fleet: load and connect", [&] {
        service.loadSavedRadios();
        idle(15000);
    });
    ok &= measure("fleet: refresh cycles", [&] {
        for (int i = 0; i < 3; ++i) {
            service.refreshActiveRadios();
            idle(5000);
        }
    });
    if (panel) {
        ok &= measure("fleet: select all", [&] {
            panel->onSelectAllPressed();
            idle(200);
            panel->onSelectAllPressed();
        });
    }
    if (withJob)
        ok &= jobPhases(service, hosts);
    int connected = 0;
    for (const QString &host : hosts)
        if (auto info = service.radioManager()->getRadioInfo(host);
            info && (*info)->connectionStatus == Status::SUCCESS)
            ++connected;
    std::printf("connected %d of %lld\n", connected, static_cast<long long>(hosts.size()));
    std::printf("panel slots: %lld calls, %.1f us CPU each on average, longest %.2f ms (backend work they start "
                "included)\n",
                slotCalls, slotCalls ? slotTotal / double(slotCalls) * 1e6 : 0.0, slotMax * 1e3);
    sim.terminate();
    sim.waitForFinished(5000);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmast"));
    // Only the figures: the per-request notes would cost more than the panel.
    QLoggingCategory::setFilterRules(QStringLiteral("velkor.*=false\nqt.svg=false"));
    // The application's look, when the style sheet is compiled in.
    if (QFile sheet(QStringLiteral(":/resources/main.qss")); sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    int radios = 500;
    int rounds = 5;
    bool fleet = false;
    bool withLibrary = true;
    bool withJob = false;
    QString png;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--radios" && i + 1 < args.size())
            radios = args[++i].toInt();
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == "--png" && i + 1 < args.size())
            png = args[++i];
        else if (args[i] == "--fleet")
            fleet = true;
        else if (args[i] == "--no-library")
            withLibrary = false;
        else if (args[i] == "--job")
            withJob = true;
    }
    std::printf("library_bench: %d radios\n", radios);
    return fleet ? withFleet(radios, withLibrary, withJob) : synthetic(radios, rounds, png);
}
