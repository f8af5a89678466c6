/*
 * Draws one station's last minute of SNR. setTracks copies both directions' trends, the own view's
 * peak and the right-edge time, then schedules a repaint. paintEvent sizes a scale to the
 * readings, draws the grid and labels and the dashed peak line, then draws both directions clipped
 * to the plot.
 */
#include "AlignTrend.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace VelkorGUI {

namespace {

const QColor kHereColor(0x2a, 0x7f, 0xd4);
const QColor kThereColor(0x8a, 0x5c, 0xc8);
const QColor kPeakColor(0x10, 0xb9, 0x81);
constexpr double kLeft = 30;
constexpr double kBottom = 16;

} // namespace

AlignTrend::AlignTrend(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("SNR over the last minute"));
}

void AlignTrend::setTracks(const StationTrack &ownView, const StationTrack *otherView, qint64 nowMs)
{
    here = ownView.trend();
    there = otherView ? otherView->trend() : std::deque<AlignReading>{};
    peak = ownView.peak();
    now = nowMs;
    update();
}

void AlignTrend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    QColor faint = pal.color(QPalette::WindowText);
    faint.setAlpha(50);
    QColor dim = pal.color(QPalette::WindowText);
    dim.setAlpha(150);
    // The margins leave room on the left for the dB labels and below for the time labels; each
    // side keeps at least 10 pixels.
    const QRectF plot(kLeft, 6, std::max(10.0, width() - kLeft - 6), std::max(10.0, height() - 6 - kBottom));

    // The scale follows the minute's readings, in whole 10 dB steps.
    double low = 0;
    // The scale spans at least 0 to 40 dB, widened in whole tens: a 43 dB reading lifts the top to
    // 50, and a -3 dB reading lowers the bottom to -10.
    double high = 40;
    for (const auto *readings : {&here, &there})
        for (const AlignReading &r : *readings) {
            low = std::min(low, std::floor(r.snrDb / 10.0) * 10);
            high = std::max(high, std::ceil(r.snrDb / 10.0) * 10);
        }
    auto y = [&](double snr) { return plot.bottom() - plot.height() * (snr - low) / (high - low); };
    auto x = [&](qint64 at) {
        // Readings are placed by age: one 30 s old sits mid-width, and one older than a minute
        // falls left of the plot and is clipped.
        return plot.right() - plot.width() * double(now - at) / double(StationTrack::kTrendMs);
    };

    painter.setPen(QPen(faint, 1));
    painter.drawRect(plot);
    for (double v = low; v <= high + 0.1; v += (high - low > 60 ? 20 : 10)) {
        painter.setPen(QPen(faint, 1));
        painter.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
        painter.setPen(dim);
        painter.drawText(QRectF(0, y(v) - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(int(v)));
    }
    painter.setPen(dim);
    painter.drawText(QRectF(plot.left(), plot.bottom() + 1, plot.width(), kBottom), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("60 s ago"));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 1, plot.width(), kBottom), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("now · SNR dB"));

    if (peak) {
        painter.setPen(QPen(kPeakColor, 1, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y(peak->snrDb)), QPointF(plot.right(), y(peak->snrDb)));
    }
    painter.setClipRect(plot);
    // A gap of more than two reads breaks the line: the station was not heard.
    auto drawLine = [&](const std::deque<AlignReading> &readings, const QColor &color, double width) {
        QPainterPath path;
        qint64 last = 0;
        for (const AlignReading &r : readings) {
            const QPointF p(x(r.atMs), y(r.snrDb));
            // At one read per 500 ms, two missed reads leave a 1500 ms gap and the line stays
            // joined; three leave 2000 ms and start a new segment.
            if (path.elementCount() == 0 || r.atMs - last > 1600)
                path.moveTo(p);
            else
                path.lineTo(p);
            last = r.atMs;
        }
        painter.setPen(QPen(color, width));
        painter.drawPath(path);
    };
    // The other direction is drawn first, so the own view's thicker line lies over it.
    drawLine(there, kThereColor, 1.4);
    drawLine(here, kHereColor, 2.2);
}

} // namespace VelkorGUI
