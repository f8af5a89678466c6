#pragma once

#include <HistoryTypes.h>

#include <QObject>
#include <QPointer>

namespace VelkorGUI {

class FleetModel;

// Puts what a shared history kept of the last hour into the fleet table's sparklines, a
// few radios per turn of the event loop, so that a thousand radios never hold the window.
// GUI thread only; the trails were read on the history thread.
class LastHourFill : public QObject {
    Q_OBJECT

public:
    static constexpr int kRadiosPerTurn = 50;

    explicit LastHourFill(FleetModel *model, QObject *parent = nullptr);

    // Replaces a fill still under way.
    void apply(SnrTrails trails);
    bool running() const { return next < pending.size(); }

signals:
    void finished(int radios);

private:
    void step();

    QPointer<FleetModel> model;
    SnrTrails pending;
    std::size_t next = 0;
    int turn = 0; // a step queued for an earlier fill does not go on
};

} // namespace VelkorGUI
