#pragma once

#include "ProcStatus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

// How late a precise timer on the GUI thread fires, tick by tick.
class LatenessProbe : public QObject {
public:
    explicit LatenessProbe(int intervalMs = 5) : intervalMs(intervalMs)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(intervalMs);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = threadCpuSeconds();
            const double waited = threadRunDelaySeconds();
            if (last > 0) {
                samples.push_back(std::max(0.0, double(now - last) / 1e6 - this->intervalMs));
                cpuSamples.push_back((cpu - lastCpu) * 1e3);
                runDelaySamples.push_back((waited - lastWaited) * 1e3);
            }
            last = now;
            lastCpu = cpu;
            lastWaited = waited;
        });
        clock.start();
    }
    void start()
    {
        samples.clear();
        cpuSamples.clear();
        runDelaySamples.clear();
        last = 0;
        timer.start();
    }
    void stop() { timer.stop(); }
    static double percentile(const std::vector<double> &values, double p)
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
    }
    double percentile(double p) const { return percentile(samples, p); }
    double max() const { return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end()); }
    double cpuMax() const { return cpuSamples.empty() ? 0 : *std::max_element(cpuSamples.begin(), cpuSamples.end()); }
    // Wall-clock lateness of each tick; on a busy machine it includes time the thread waited for a core.
    std::vector<double> samples;
    // GUI-thread CPU time between two ticks: the work that blocked the loop, whatever the machine's load.
    std::vector<double> cpuSamples;
    // Time between two ticks that the GUI thread was ready to run but had no CPU: lateness
    // that the machine's other threads (ours or others') caused, not the GUI thread's work.
    std::vector<double> runDelaySamples;

private:
    const int intervalMs;
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = 0;
    double lastWaited = 0;
};
