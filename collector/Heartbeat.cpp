/*
 * Runs one heartbeat round at start and then on every timer tick. Each round opens the shared
 * store if it is not open yet, writes this collector's beat, reads which collectors are live
 * within `threshold`, and emits them with the monotonic times around the write. A failing step
 * emits `failed` and ends that round, and the next tick tries again. After a failed open, that
 * next tick tries the open again.
 */
#include "Heartbeat.h"

#include <PostgresHistoryStore.h>

#include <QElapsedTimer>
#include <QTimer>

namespace VelkorGUI {

Heartbeat::Heartbeat(PostgresTarget target, QString id, std::chrono::milliseconds period,
                     std::chrono::milliseconds threshold)
    : target(std::move(target)), id(std::move(id)), threshold(threshold), timer(new QTimer(this))
{
    timer->setInterval(period);
    connect(timer, &QTimer::timeout, this, &Heartbeat::round);
}

Heartbeat::~Heartbeat() = default;

qint64 Heartbeat::monotonicMs()
{
    // A fresh timer's start point, read against the clock's fixed reference, gives values that
    // compare across calls and threads.
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

void Heartbeat::start()
{
    // The first round runs at once, so the first live set does not wait a whole period.
    round();
    timer->start();
}

void Heartbeat::round()
{
    if (!store) {
        auto opened = PostgresHistoryStore::open(target, id, PostgresHistoryStore::Role::Collector);
        if (!opened) {
            emit failed(opened.error());
            return;
        }
        store = std::move(*opened);
    }
    // Taken before the write, this is the earliest moment the beat can bear.
    const qint64 sentAt = monotonicMs();
    if (auto beat = store->beat(); !beat) {
        emit failed(beat.error());
        return;
    }
    const auto states = store->collectorStates(threshold);
    if (!states) {
        emit failed(states.error());
        return;
    }
    QStringList live;
    for (const PostgresHistoryStore::CollectorState &state : *states)
        if (state.live)
            live << state.name;
    // The second reading also follows the read of the states, so it bounds the write from above.
    emit beaten(sentAt, monotonicMs(), live);
}

void Heartbeat::finish()
{
    // Stopped first, so no round can reopen the store after it is let go.
    timer->stop();
    if (store)
        (void)store->resign();
    store.reset();
}

} // namespace VelkorGUI
