// Alerts over a large fleet: N radios answer every cycle, F of them flapping between a
// weak and a strong link each cycle. Reports the window's lateness (a 16 ms timer's
// delay) and the toasts per cycle. The updates are fed as the backend delivers them,
// a few radios per event-loop turn, without the network.
//
//   alerts_bench [RADIOS=1000] [FLAPPING=100] [CYCLES=4] [CYCLE_MS=15000] [DURATION_S=0]
//
// DURATION_S 0 opens and closes an alert on every flap (the worst case for toasts);
// the default rules' 300 s keep a flapping link quiet.
#include "LatenessProbe.h"

#include <AlertBoard.h>
#include <AlertDigest.h>
#include <AlertEvaluator.h>
#include <AlertsPanel.h>
#include <UpdatePayload.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace VelkorGUI;

namespace {

std::vector<Velkor::Association> stations(int snr)
{
    Velkor::Association a;
    a.noise = -95;
    a.signal = -95 + snr;
    return {a, a};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    const int radios = arg(1, 1000), flapping = arg(2, 100), cycles = arg(3, 4), cycleMs = arg(4, 15000);
    AlertRules rules;
    rules.weakSignalFor = rules.unreachableFor = rules.fewStationsFor = std::chrono::seconds(arg(5, 0));

    AlertEvaluator evaluator(rules);
    AlertDigest digest;
    AlertBoard board;
    AlertsPanel panel;
    panel.resize(1000, 700);
    panel.show();
    panel.watch(&board);
    // As in the window: the evaluation goes through the board to the page and the messages.
    QObject::connect(&evaluator, &AlertEvaluator::changed, &board, &AlertBoard::applyOwn);
    QObject::connect(&board, &AlertBoard::notice, &digest, &AlertDigest::add);
    std::vector<int> toastsPerCycle(cycles + 1, 0);
    int cycle = 0;
    long changes = 0;
    QObject::connect(&digest, &AlertDigest::ready, [&] { ++toastsPerCycle[std::min(cycle, cycles)]; });
    QObject::connect(&evaluator, &AlertEvaluator::changed, [&] { ++changes; });

    QStringList hosts;
    for (int i = 0; i < radios; ++i)
        hosts << QStringLiteral("10.%1.%2.1").arg(i / 250).arg(i % 250);
    const QVariant strong = makeUpdatePayload<RequestType::ASSOCIATION_GET>(stations(30));
    const QVariant weak = makeUpdatePayload<RequestType::ASSOCIATION_GET>(stations(5));
    const QVariant answered = makeUpdatePayload<RequestType::CONNECTION>(Status::SUCCESS);

    // Started once the loop runs, so the panel's first layout and paint are not counted.
    LatenessProbe probe(16);
    QTimer::singleShot(0, &app, [&] { probe.start(); });

    // Answers of one cycle arrive over its first seconds, a handful per turn.
    int next = 0;
    QTimer feeder;
    feeder.setInterval(1);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        for (int n = 0; n < 5 && next < radios; ++n, ++next) {
            const QString &host = hosts[next];
            const bool flaps = next < flapping;
            evaluator.onRadioInfoUpdated(host, RequestType::CONNECTION, answered);
            evaluator.onRadioInfoUpdated(host, RequestType::ASSOCIATION_GET,
                                         flaps && cycle % 2 == 0 ? QVariantResult(weak) : QVariantResult(strong));
        }
        if (next >= radios)
            feeder.stop();
    });
    QTimer cycleTimer;
    cycleTimer.setInterval(cycleMs);
    QObject::connect(&cycleTimer, &QTimer::timeout, [&] {
        if (++cycle >= cycles) {
            app.quit();
            return;
        }
        next = 0;
        feeder.start();
    });
    cycleTimer.start();
    feeder.start();
    app.exec();
    probe.stop();

    std::printf("radios %d, flapping %d, cycles %d of %d ms, duration %lld s\n", radios, flapping, cycles, cycleMs,
                static_cast<long long>(rules.weakSignalFor.count()));
    std::printf("alert changes %ld, open at end %d\n", changes, evaluator.openCount());
    std::printf("lateness of a 16 ms timer: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu ticks); "
                "GUI-thread CPU between ticks: max %.1f ms\n",
                probe.percentile(0.5), probe.percentile(0.99), probe.max(), probe.samples.size(), probe.cpuMax());
    std::printf("toasts per cycle:");
    for (int c = 0; c < cycles; ++c)
        std::printf(" %d", toastsPerCycle[c]);
    std::printf(" (after the last: %d)\n", toastsPerCycle[cycles]);
    return 0;
}
