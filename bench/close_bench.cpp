// How long closing takes when part of the fleet has stopped answering: N radios
// connected, U of them unresponsive with a call in the radio and more queued behind
// it. Measures one removal of such a radio and the destruction of the service (what
// closing the window does) on the GUI thread.
//   close_bench [--radios 500] [--unresponsive 50] [--queued 5]
#include <Fleet.h>
#include <Manager.h>
#include <Service.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace VelkorGUI;

namespace {

// The value after the first `name` in the arguments; the fallback when the flag is missing or
// last. A value that is not a number gives 0.
int option(const QStringList &args, const QString &name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// Runs the event loop until `done` holds or `timeoutMs` passes; false on timeout.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // A new loop for each 20 ms slice, so `done` is checked every 20 ms and the timeout can be
        // overshot by up to one slice.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Set before the application exists, so the bench's own logging is off from the start and the
    // timings are not full of log lines.
    qputenv("QT_LOGGING_RULES", "velkor.*=false");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmast");
    const QStringList args = app.arguments();
    const int count = option(args, "--radios", 500);
    // Clamped so hosts[i] and fleet.radio(i) stay in range for every slow radio.
    const int unresponsive = std::min(count, option(args, "--unresponsive", 50));
    const int queued = option(args, "--queued", 5);

    radiosim::FleetOptions options;
    options.count = count;
    options.firstAddress = "127.0.80.1";
    options.port = 0;
    auto configs = radiosim::generateFleet(options);
    if (!configs) {
        std::fprintf(stderr, "fleet: %s\n", configs.error().c_str());
        return 1;
    }
    radiosim::Fleet fleet(std::move(*configs));
    if (auto started = fleet.start(); !started) {
        std::fprintf(stderr, "fleet: %s\n", started.error().c_str());
        return 1;
    }

    // Created on the heap so its destruction can be timed on its own below.
    auto *service = new Service(nullptr, "/close-bench.ini");
    Manager *manager = service->radioManager();
    QStringList hosts;
    for (int i = 0; i < count; ++i) {
        auto *info = new RadioInfo;
        info->host = QString::fromStdString(fleet.host(static_cast<std::size_t>(i)));
        info->username = info->password = "admin";
        info->state = DeviceState::ACTIVE;
        hosts << info->host;
        service->addRadio(info);
    }
    // Settled means every radio has connected and has no request still in progress, so the slow
    // radios below start from an idle queue.
    const auto settled = [&] {
        for (const QString &host : hosts) {
            const auto info = manager->getRadioInfo(host);
            if (!info || (*info)->connectionStatus != Status::SUCCESS || !(*info)->requestsInProgress.isEmpty())
                return false;
        }
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    if (!waitFor(settled, 120000)) {
        std::fprintf(stderr, "the fleet did not connect\n");
        return 1;
    }
    std::printf("%d radios connected in %.2f s\n", count, clock.elapsed() / 1000.0);

    // Unresponsive: every answer takes a minute, far past the 5 s timeout.
    std::vector<int> before;
    for (int i = 0; i < unresponsive; ++i) {
        // Each slow radio's request count before the calls, so the wait below can tell when a new
        // call has reached it.
        fleet.command("fault " + fleet.host(static_cast<std::size_t>(i)) + " slow 60000");
        before.push_back(fleet.radio(static_cast<std::size_t>(i)).requestCount());
    }
    for (int i = 0; i < unresponsive; ++i) {
        const QString &host = hosts[i];
        // Seven calls per radio: the first goes into the radio and the rest wait behind it.
        // --queued 5 makes 6 calls; --queued 10 is capped at 7.
        const std::function<void()> calls[] = {
            [&] { service->getFirmwareInfo(host); },        [&] { service->getPower(host); },
            [&] { service->getFrequency(host); },           [&] { service->setMcs(host, "3"); },
            [&] { service->setPower(host, "10"); },         [&] { service->getWirelessSettings(host); },
            [&] { service->getSupportedFrequencies(host); }};
        for (int q = 0; q < std::min<int>(queued + 1, static_cast<int>(std::size(calls))); ++q)
            calls[q]();
    }
    // Up to 10 s for each slow radio to have received a call; the bench goes on anyway and says
    // how far it got.
    const bool inRadios = waitFor(
        [&] {
            for (int i = 0; i < unresponsive; ++i)
                if (fleet.radio(static_cast<std::size_t>(i)).requestCount() <= before[static_cast<std::size_t>(i)])
                    return false;
            return true;
        },
        10000);
    std::printf("%d unresponsive radios, each with a call in the radio%s and %d queued\n", unresponsive,
                inRadios ? "" : " (not all reached)", queued);

    clock.restart();
    // hosts[0] is the first slow radio whenever --unresponsive is at least 1.
    service->removeRadio(hosts[0]);
    std::printf("removing one unresponsive radio: %.3f ms on the GUI thread\n", clock.nsecsElapsed() / 1e6);

    clock.restart();
    delete service;
    std::printf("closing (destroying the service): %.3f s\n", clock.nsecsElapsed() / 1e9);
    // Stopped only after the service is gone, so the slow calls are still hanging in the radios
    // while it is destroyed.
    fleet.stop();
    return 0;
}
