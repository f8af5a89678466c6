#pragma once

#include "HistoryTypes.h"

#include <QWidget>

#include <optional>

namespace VelkorGUI {

// The weakest SNR (line, with the min-max band of summaries) over the station count
// (steps), a radio's frequency changes as dashed marks and its alert periods shaded.
// The pointer shows the value and time under it.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit HistoryChart(QWidget *parent = nullptr);

    void setSeries(const HistorySeries &series);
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
    QString hover;
    int hoverX = -1;
};

} // namespace VelkorGUI
