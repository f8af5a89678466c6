#pragma once

#include <StationTrack.h>

#include <QWidget>

namespace VelkorGUI {

// The last minute of one station's SNR (and, fainter, the other direction's), with the
// held peak as a line: what a technician glances at while turning the antenna.
class AlignTrend : public QWidget {
    Q_OBJECT

public:
    explicit AlignTrend(QWidget *parent = nullptr);

    // Copies what it draws; `nowMs` on the tracks' clock is the right edge.
    void setTracks(const StationTrack &here, const StationTrack *there, qint64 nowMs);

    QSize sizeHint() const override { return {320, 110}; }
    QSize minimumSizeHint() const override { return {200, 64}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::deque<AlignReading> here;
    std::deque<AlignReading> there;
    std::optional<AlignReading> peak;
    qint64 now = 0;
};

} // namespace VelkorGUI
