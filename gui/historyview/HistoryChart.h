#pragma once

#include "HistoryTypes.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace VelkorGUI {

struct ChartTick {
    HistoryTime at = 0;
    QString label;
};

// The time axis' lines after `from` and before `to`, on round local times: whole hours (or
// round minutes) for the short views, local midnights for the long ones, stepped in days so
// that a daylight-saving change moves no line off midnight.
std::vector<ChartTick> chartTicks(HistoryTime from, HistoryTime to);

// The stretches of the series' range in which at least one alert was open: from a problem
// to the recovery of the last one open; alerts open at the start count from the start.
std::vector<std::pair<HistoryTime, HistoryTime>> alertPeriods(const HistorySeries &series);

// The weakest SNR (line, with the min-max band of summaries) over the station count
// (steps), a radio's frequency changes as dashed marks and its alert periods shaded.
// The pointer shows the value and time under it.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit HistoryChart(QWidget *parent = nullptr);

    // A radio recorded for less than the period is drawn from its first sample on, across
    // the whole width, and the time axis says so.
    void setSeries(const HistorySeries &series);
    bool startsAtFirstSample() const { return fromFirstSample; }
    const HistorySeries &series() const { return current; }
    // What the pointer shows at `x`; empty where there is no data.
    QString hoverTextAt(int x) const;
    // Where the pointer's text currently stands (empty when it is away).
    QString hoverText() const { return hover; }

    QSize sizeHint() const override { return {300, 250}; }
    QSize minimumSizeHint() const override { return {240, 200}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Bin {
        ValueSpread snr;
        ValueSpread stations;
        int samples = 0;
        int reachable = 0;
        HistoryTime first = 0;
        HistoryTime last = 0;
    };

    QRectF snrArea() const;
    QRectF stationsArea() const;
    double xFor(HistoryTime at) const;
    HistoryTime timeAt(double x) const;
    std::vector<std::optional<Bin>> bins() const;
    const HistoryPoint *pointNear(HistoryTime at) const;
    QString timeText(HistoryTime at, bool withDate) const;
    QString pointText(const HistoryPoint *point, bool markSummary) const;

    HistorySeries current;
    bool fromFirstSample = false;
    QString hover;
    int hoverX = -1;
};

} // namespace VelkorGUI
