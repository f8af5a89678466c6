#include "FrequencyReadBack.h"

#include <QTimer>

namespace VelkorGUI {

bool sameFrequency(const Velkor::Frequency &wanted, const Velkor::Frequency &readBack)
{
    // The same rule the manager uses to find the band among the radio's supported ones.
    const std::string key = wanted.band.substr(0, wanted.band.find(' '));
    return readBack.channel == wanted.channel && readBack.bandwidth == wanted.bandwidth && !key.empty() &&
           readBack.band.find(key) != std::string::npos;
}

FrequencyPoller::FrequencyPoller(QObject *parent) : QObject(parent), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &FrequencyPoller::tick);
}

void FrequencyPoller::start(const Velkor::Frequency &frequency)
{
    wanted = frequency;
    pollsLeft = schedule.polls;
    timer->start(schedule.intervalMs());
}

bool FrequencyPoller::polling() const
{
    return timer->isActive();
}

void FrequencyPoller::received(const Velkor::Frequency &readBack)
{
    if (!timer->isActive() || !sameFrequency(wanted, readBack))
        return;
    timer->stop();
    emit confirmed();
}

void FrequencyPoller::tick()
{
    if (pollsLeft <= 0) {
        // The last reading had its interval to arrive; the radio keeps what it shows.
        timer->stop();
        return;
    }
    --pollsLeft;
    emit poll();
}

} // namespace VelkorGUI
