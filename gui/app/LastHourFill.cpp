/*
 * Feeds SNR trails into the fleet model in batches: apply() stores them and runs the first step,
 * and each step hands up to kRadiosPerTurn radios to addOlderSnr. It then queues the next step on
 * the event loop until every trail is done, and finished() reports how many there were.
 */
#include "LastHourFill.h"

#include <FleetModel.h>

#include <QTimer>

namespace VelkorGUI {

LastHourFill::LastHourFill(FleetModel *model, QObject *parent) : QObject(parent), model(model) {}

void LastHourFill::apply(SnrTrails trails)
{
    pending = std::move(trails);
    next = 0;
    // Bumping turn makes any step already queued for the previous fill return without running.
    ++turn;
    step();
}

void LastHourFill::step()
{
    if (!model)
        return;
    const std::size_t end = std::min(pending.size(), next + kRadiosPerTurn);
    for (; next < end; ++next) {
        const SnrTrail &trail = pending[next];
        std::vector<SnrSample> older;
        older.reserve(trail.snr.size());
        for (const auto &[at, snr] : trail.snr)
            older.push_back(SnrSample{at * 1000, snr});
        model->addOlderSnr(trail.host, older);
    }
    if (running()) {
        QTimer::singleShot(0, this, [this, queued = turn] {
            if (queued == turn)
                step();
        });
        return;
    }
    const int radios = static_cast<int>(pending.size());
    pending = {};
    next = 0;
    emit finished(radios);
}

} // namespace VelkorGUI
