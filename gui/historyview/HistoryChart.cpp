/*
 * Draws one radio's HistorySeries as an SNR plot above a station plot on a shared time axis.
 * setSeries stores the series, possibly moving its start to the first sample; paintEvent maps
 * times to x with xFor, folds the points into one bin per pixel column with bins(), then draws
 * alert shading from alertPeriods, grid lines from chartTicks, the SNR line and band, the station
 * steps, frequency marks and a top text line. Mouse moves set hoverX and the hover text through
 * pointNear, and leaving the widget clears them, so the top line falls back to the latest reading.
 */
#include "HistoryChart.h"

#include <RadioTypes.h>

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace VelkorGUI {

namespace {

// Margins in pixels: kLeft holds the scale labels, kTop the top text line and frequency markers,
// kAxis the time labels, kGap separates the two plots.
constexpr double kLeft = 34;
constexpr double kRight = 8;
constexpr double kTop = 28;
constexpr double kAxis = 18;
constexpr double kGap = 18;

const QColor kSnrColor(0x2a, 0x7f, 0xd4);
const QColor kStationsColor(0x4e, 0x9a, 0x3a);
const QColor kFrequencyColor(0xd0, 0x8a, 0x00);
const QColor kProblemColor(0xd9, 0x3a, 0x3a);

// Counts add, min and max widen, and the mean is weighted by count: count 2 mean 10 with count 1
// mean 20 gives mean 40/3, about 13.3. An empty side returns the other unchanged.
ValueSpread combined(const ValueSpread &a, const ValueSpread &b)
{
    if (a.count == 0)
        return b;
    if (b.count == 0)
        return a;
    return ValueSpread{a.count + b.count, std::min(a.min, b.min),
                       (a.mean * a.count + b.mean * b.count) / (a.count + b.count), std::max(a.max, b.max)};
}

// Picks the smallest step giving at most 4 steps across the span, by integer division: 1 h gives
// 15 min, 24 h gives 6 h, 7 days gives 48 h, 90 days gives 30 days. Longer spans fall back to 30
// days.
HistoryTime tickStep(HistoryTime span)
{
    static constexpr HistoryTime kSteps[] = {300,       900,       1800,      3600,      3 * 3600,   6 * 3600,
                                             12 * 3600, 24 * 3600, 48 * 3600, 7 * 86400, 14 * 86400, 30 * 86400};
    for (HistoryTime step : kSteps)
        if (span / step <= 4)
            return step;
    return 30 * 86400;
}

// A scale's label beside its line, kept within its plot so that two plots' labels never meet.
QRectF scaleLabel(double y, const QRectF &plot)
{
    // The 16-pixel box starts 8 above the line to centre the text on it; the clamp stops its top 3
    // pixels above the plot and its bottom 3 pixels below it.
    return QRectF(0, std::clamp(y - 8, plot.top() - 3, plot.bottom() - 13), kLeft - 4, 16);
}

QString formatNumber(double value)
{
    // Values within 0.05 of a whole number print without decimals, e.g. 12.03 as "12"; others get
    // one decimal, e.g. "12.4".
    return std::abs(value - std::round(value)) < 0.05 ? QString::number(std::lround(value))
                                                      : QString::number(value, 'f', 1);
}

QString spreadText(const ValueSpread &spread, const QString &unit)
{
    if (spread.min == spread.max)
        return formatNumber(spread.mean) + unit;
    // For example "18 dB (12–24)"; a spread whose min equals its max shows only the mean.
    return QStringLiteral("%1%2 (%3–%4)")
        .arg(formatNumber(spread.mean), unit, formatNumber(spread.min), formatNumber(spread.max));
}

} // namespace

std::vector<ChartTick> chartTicks(HistoryTime from, HistoryTime to)
{
    std::vector<ChartTick> ticks;
    const HistoryTime step = tickStep(to - from);
    const QDateTime first = QDateTime::fromSecsSinceEpoch(from).toLocalTime();
    // Steps of a day or more start at the first local midnight after `from`'s date and advance by
    // calendar days with addDays, so each line stays on midnight. Steps of 7 days or more are
    // labelled "d MMM", shorter ones "ddd d".
    if (step >= 86400) {
        const int days = static_cast<int>(step / 86400);
        const QString format = days >= 7 ? QStringLiteral("d MMM") : QStringLiteral("ddd d");
        for (QDateTime day = first.date().addDays(1).startOfDay(); day.toSecsSinceEpoch() < to;
             day = day.addDays(days))
            ticks.push_back({day.toSecsSinceEpoch(), day.toString(format)});
        return ticks;
    }
    // Every round local time of each day in the range; a time a clock change skips has no line.
    const QDate last = QDateTime::fromSecsSinceEpoch(to).toLocalTime().date();
    // Each local date from `from`'s to `to`'s is walked at every multiple of the step from
    // midnight; only times strictly inside the range become ticks.
    for (QDate day = first.date(); day <= last; day = day.addDays(1)) {
        for (HistoryTime second = 0; second < 86400; second += step) {
            const QTime wanted = QTime(0, 0).addSecs(static_cast<int>(second));
            const QDateTime at(day, wanted);
            const HistoryTime t = at.toSecsSinceEpoch();
            if (at.time() == wanted && t > from && t < to)
                ticks.push_back({t, at.toString(QStringLiteral("HH:mm"))});
        }
    }
    std::ranges::sort(ticks, {}, &ChartTick::at);
    return ticks;
}

std::vector<std::pair<HistoryTime, HistoryTime>> alertPeriods(const HistorySeries &series)
{
    std::vector<std::pair<HistoryTime, HistoryTime>> periods;
    // Several rules can be open at once; the band lasts until the last of them recovers.
    auto open = static_cast<int>(series.openAtStart.size());
    HistoryTime since = series.from;
    for (const HistoryEvent &e : series.events) {
        if (e.kind == HistoryEventKind::Problem) {
            // Only the problem that takes the count from 0 to 1 starts a band; later ones just
            // raise the count.
            if (open++ == 0)
                since = e.at;
        } else if (e.kind == HistoryEventKind::Recovery) {
            if (open == 0)
                periods.emplace_back(series.from, e.at); // opened before the period, unknown to the store
            else if (--open == 0)
                periods.emplace_back(since, e.at);
        }
    }
    // Still open at the end: the band runs to series.to. Example: one open at start, a problem at
    // 100, recoveries at 150 and 200 count 1, 2, 1, 0 and give one band from series.from to 200.
    if (open > 0)
        periods.emplace_back(since, series.to);
    return periods;
}

HistoryChart::HistoryChart(QWidget *parent) : QWidget(parent)
{
    // Tracking lets mouseMoveEvent fire without a pressed button, which the hover text needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(QStringLiteral("Link history chart"));
}

void HistoryChart::setSeries(const HistorySeries &series)
{
    current = series;
    // At least a minute across, so that a single sample still has a place.
    constexpr HistoryTime kShortestSpan = 60;
    // The first point at or after the range start; earlier points play no part.
    const auto first = std::ranges::find_if(current.points, [&](const HistoryPoint &p) { return p.at >= current.from; });
    // Only shortened when the first sample comes after the start and the range is over a minute.
    fromFirstSample = first != current.points.end() && first->at > current.from &&
                      current.to - current.from > kShortestSpan;
    if (fromFirstSample)
        current.from = std::clamp(first->at, current.from, current.to - kShortestSpan);
    // The hover text is recomputed against the new data, so a pointer resting on the chart shows
    // the fresh value.
    hover = hoverX >= 0 ? hoverTextAt(hoverX) : QString();
    update();
}

QRectF HistoryChart::snrArea() const
{
    // The plot height is never below 40 pixels; SNR gets 68% of it, stations 32%. At height 250
    // that is 186, split into about 126 and 60.
    const double plots = std::max(40.0, height() - kTop - kAxis - kGap);
    return QRectF(kLeft, kTop, std::max(10.0, width() - kLeft - kRight), plots * 0.68);
}

QRectF HistoryChart::stationsArea() const
{
    const QRectF snr = snrArea();
    const double plots = std::max(40.0, height() - kTop - kAxis - kGap);
    return QRectF(kLeft, snr.bottom() + kGap, snr.width(), plots * 0.32);
}

double HistoryChart::xFor(HistoryTime at) const
{
    const QRectF area = snrArea();
    // At least one second, so an empty range cannot divide by zero.
    const double span = std::max<HistoryTime>(1, current.to - current.from);
    return area.left() + area.width() * double(at - current.from) / span;
}

HistoryTime HistoryChart::timeAt(double x) const
{
    const QRectF area = snrArea();
    // Pointer positions outside the plot clamp to its left or right edge, hence to `from` or `to`.
    const double fraction = std::clamp((x - area.left()) / std::max(1.0, area.width()), 0.0, 1.0);
    return current.from + static_cast<HistoryTime>(std::llround(fraction * double(current.to - current.from)));
}

std::vector<std::optional<HistoryChart::Bin>> HistoryChart::bins() const
{
    // One bin per whole pixel of plot width, at least one.
    const int columns = std::max(1, static_cast<int>(snrArea().width()));
    std::vector<std::optional<Bin>> result(static_cast<std::size_t>(columns));
    const QRectF area = snrArea();
    for (const HistoryPoint &p : current.points) {
        if (p.at < current.from || p.at > current.to)
            continue;
        // The clamp puts a point exactly at `to`, whose x is the right edge, into the last column.
        const int column = std::clamp(static_cast<int>(xFor(p.at) - area.left()), 0, columns - 1);
        auto &bin = result[static_cast<std::size_t>(column)];
        if (!bin)
            bin = Bin{{}, {}, 0, 0, p.at, p.at};
        bin->snr = combined(bin->snr, p.snr);
        bin->stations = combined(bin->stations, p.stations);
        bin->samples += p.samples;
        bin->reachable += p.reachableSamples;
        bin->last = p.at;
    }
    return result;
}

const HistoryPoint *HistoryChart::pointNear(HistoryTime at) const
{
    if (current.points.empty())
        return nullptr;
    // lower_bound needs the points sorted by time; it finds the first at or after `at`.
    auto after = std::ranges::lower_bound(current.points, at, {}, &HistoryPoint::at);
    const HistoryPoint *best = nullptr;
    if (after != current.points.end())
        best = &*after;
    if (after != current.points.begin()) {
        const HistoryPoint *before = &*std::prev(after);
        // On an equal distance the earlier point wins.
        if (!best || at - before->at <= best->at - at)
            best = before;
    }
    // Only what lies within a few pixels of the pointer.
    const double secondsPerPixel = double(current.to - current.from) / std::max(1.0, snrArea().width());
    // The reach is six pixels' worth of time, but at least one summary length for a summary or 20
    // seconds for a sample: a 1 h range over 300 pixels gives 12 s per pixel, so 72 s.
    const double reach = std::max(secondsPerPixel * 6, best && best->summary ? double(kSummarySeconds) : 20.0);
    return best && std::abs(double(best->at - at)) <= reach ? best : nullptr;
}

QString HistoryChart::timeText(HistoryTime at, bool withDate) const
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(at).toLocalTime();
    return local.toString(withDate ? QStringLiteral("d MMM HH:mm") : QStringLiteral("HH:mm"));
}

QString HistoryChart::hoverTextAt(int x) const
{
    const HistoryPoint *p = pointNear(timeAt(x));
    return p ? pointText(p, true) : QString();
}

QString HistoryChart::pointText(const HistoryPoint *p, bool markSummary) const
{
    // The date is shown only when the range is longer than a day.
    QStringList parts{timeText(p->at, current.to - current.from > 86400)};
    if (p->summary && markSummary)
        parts.front() += QStringLiteral(" (5 min)");
    // An unanswered point shows "no answer" and no values.
    if (p->reachableSamples == 0)
        parts << QStringLiteral("no answer");
    else {
        // When the station count is known to be zero, the "no SNR" note is left out.
        const bool noStations = p->stations.count > 0 && p->stations.max == 0;
        if (p->snr.count > 0)
            parts << QStringLiteral("SNR ") + spreadText(p->snr, QStringLiteral(" dB"));
        else if (!noStations)
            parts << QStringLiteral("no SNR");
        if (p->stations.count > 0)
            parts << spreadText(p->stations, p->stations.max == 1 && p->stations.min == 1
                                                 ? QStringLiteral(" station")
                                                 : QStringLiteral(" stations"));
    }
    // A shared history names the collector that took a sample (while this laptop was off).
    if (!p->recordedBy.isEmpty())
        parts << QStringLiteral("by ") + escapedText(p->recordedBy);
    return parts.join(QStringLiteral(" · "));
}

void HistoryChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QColor text = pal.color(QPalette::WindowText);
    QColor faint = text;
    faint.setAlpha(50);
    QColor dim = text;
    dim.setAlpha(150);
    const QRectF snr = snrArea();
    const QRectF sta = stationsArea();
    const QFontMetrics metrics(font());

    painter.fillRect(rect(), pal.color(QPalette::Base));

    // Alert periods: from a problem to its recovery, or to now.
    auto shade = [&](HistoryTime from, HistoryTime to) {
        // Bands are cut to the plot's width and cover both plots vertically; a narrower one still
        // gets one pixel.
        const double left = std::max(snr.left(), xFor(from));
        const double right = std::min(snr.right(), xFor(to));
        if (right <= left)
            return;
        QColor fill = kProblemColor;
        fill.setAlpha(70);
        painter.fillRect(QRectF(left, snr.top(), std::max(1.0, right - left), sta.bottom() - snr.top()), fill);
    };
    for (const auto &[from, to] : alertPeriods(current))
        shade(from, to);

    const std::vector<std::optional<Bin>> columns = bins();
    // The SNR scale starts at 0 to 40 dB and stations at 0 to 2, widened to cover the data: a min
    // of -3 gives -10 and a max of 47 gives 50.
    double snrLow = 0;
    double snrHigh = 40;
    double stationsHigh = 2;
    for (const auto &bin : columns) {
        if (!bin)
            continue;
        if (bin->snr.count > 0) {
            snrLow = std::min(snrLow, std::floor(bin->snr.min / 10) * 10);
            snrHigh = std::max(snrHigh, std::ceil(bin->snr.max / 10) * 10);
        }
        if (bin->stations.count > 0)
            stationsHigh = std::max(stationsHigh, bin->stations.max);
    }
    // snrHigh minus snrLow is at least 40 and stationsHigh at least 2, so neither divides by zero.
    auto ySnr = [&](double v) { return snr.bottom() - snr.height() * (v - snrLow) / (snrHigh - snrLow); };
    auto yStations = [&](double v) { return sta.bottom() - sta.height() * v / stationsHigh; };

    // Grid and scales.
    painter.setPen(QPen(faint, 1));
    painter.drawRect(snr);
    painter.drawRect(sta);
    // Ranges over 60 dB get a line every 20 dB to keep the labels apart.
    const double snrStep = snrHigh - snrLow > 60 ? 20 : 10;
    // The 0.1 slack lets the top line be drawn despite floating-point drift.
    for (double v = snrLow; v <= snrHigh + 0.1; v += snrStep) {
        painter.setPen(QPen(faint, 1));
        painter.drawLine(QPointF(snr.left(), ySnr(v)), QPointF(snr.right(), ySnr(v)));
        painter.setPen(dim);
        painter.drawText(scaleLabel(ySnr(v), snr), Qt::AlignRight | Qt::AlignVCenter, formatNumber(v));
    }
    painter.setPen(dim);
    for (double v : {0.0, stationsHigh})
        painter.drawText(scaleLabel(yStations(v), sta), Qt::AlignRight | Qt::AlignVCenter, formatNumber(v));
    painter.drawText(QRectF(snr.left() + 4, snr.top() + 2, snr.width() - 8, 16), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("SNR dB"));
    painter.drawText(QRectF(sta.left() + 4, sta.top() + 1, sta.width() - 8, 16), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Stations"));

    // Time axis.
    const HistoryTime span = current.to - current.from;
    for (const ChartTick &tick : chartTicks(current.from, current.to)) {
        const double x = xFor(tick.at);
        painter.setPen(QPen(faint, 1));
        painter.drawLine(QPointF(x, snr.top()), QPointF(x, sta.bottom()));
        painter.setPen(dim);
        const QString &label = tick.label;
        const double w = metrics.horizontalAdvance(label) + 4;
        // Labels near the edges are shifted to stay inside the widget.
        painter.drawText(QRectF(std::clamp(x - w / 2, 0.0, width() - w), sta.bottom() + 2, w, kAxis),
                         Qt::AlignHCenter | Qt::AlignTop, label);
    }

    // A shortened range names its start, over whatever tick stood there.
    if (fromFirstSample) {
        const QString note = QStringLiteral("%1 · first sample").arg(timeText(current.from, span > 86400));
        const QRectF box(snr.left(), sta.bottom() + 1, metrics.horizontalAdvance(note) + 8, kAxis);
        // The filled box covers the tick label that would otherwise show beneath the note.
        painter.fillRect(box, pal.color(QPalette::Base));
        painter.setPen(dim);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, note);
    }

    // Lines break where the radio was not sampled for a while.
    const double secondsPerPixel = double(span) / std::max(1.0, snr.width());
    // A line breaks when the gap between bins exceeds three pixels' worth of time, but never below
    // three summary lengths for summary data or 60 s for samples: 24 h over 720 pixels gives 120 s
    // per pixel, so 360 s.
    const double gap =
        std::max(secondsPerPixel * 3, current.resolution == HistoryResolution::Summary ? 3.0 * kSummarySeconds : 60.0);
    QPainterPath band;
    QPainterPath line;
    QPainterPath steps;
    bool snrOpen = false;
    bool stationsOpen = false;
    HistoryTime lastSnr = 0;
    HistoryTime lastStations = 0;
    std::vector<QPointF> bandTop;
    std::vector<QPointF> bandBottom;
    // The band polygon runs along the max values left to right and back along the min values; a
    // single column makes no area and is skipped.
    auto closeBand = [&] {
        if (bandTop.size() > 1) {
            QPolygonF polygon;
            for (const QPointF &p : bandTop)
                polygon << p;
            for (auto it = bandBottom.rbegin(); it != bandBottom.rend(); ++it)
                polygon << *it;
            band.addPolygon(polygon);
        }
        bandTop.clear();
        bandBottom.clear();
    };
    std::vector<double> unanswered;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto &bin = columns[i];
        if (!bin)
            continue;
        // The centre of the pixel column.
        const double x = snr.left() + double(i) + 0.5;
        if (bin->reachable == 0)
            unanswered.push_back(x);
        if (bin->snr.count > 0) {
            const QPointF p(x, ySnr(bin->snr.mean));
            // The gap is measured from the previous SNR bin's last point to this bin's first.
            if (snrOpen && bin->first - lastSnr <= gap)
                line.lineTo(p);
            else {
                // At a break the band gathered so far is closed before a new subpath starts, so
                // bands do not span gaps.
                closeBand();
                line.moveTo(p);
            }
            snrOpen = true;
            lastSnr = bin->last;
            bandTop.emplace_back(x, ySnr(bin->snr.max));
            bandBottom.emplace_back(x, ySnr(bin->snr.min));
        }
        if (bin->stations.count > 0) {
            const double y = yStations(bin->stations.mean);
            if (stationsOpen && bin->first - lastStations <= gap) {
                // A horizontal move to the new column then a vertical one draws the count as
                // steps.
                steps.lineTo(QPointF(x, steps.currentPosition().y()));
                steps.lineTo(QPointF(x, y));
            } else
                steps.moveTo(QPointF(x, y));
            stationsOpen = true;
            lastStations = bin->last;
        }
    }
    // The band still open after the last column is closed here.
    closeBand();
    QColor bandColor = kSnrColor;
    bandColor.setAlpha(60);
    painter.fillPath(band, bandColor);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kSnrColor, 1.6));
    painter.drawPath(line);
    painter.setPen(QPen(kStationsColor, 1.6));
    painter.drawPath(steps);
    painter.setPen(QPen(kProblemColor, 2));
    // Columns in which no sample answered get a short red mark at the bottom of the SNR plot.
    for (double x : unanswered)
        painter.drawLine(QPointF(x, snr.bottom() - 4), QPointF(x, snr.bottom()));

    // Frequency changes.
    for (const HistoryEvent &e : current.events) {
        // Only changes inside the shown range are drawn.
        if (e.kind != HistoryEventKind::FrequencyChange || e.at < current.from || e.at > current.to)
            continue;
        const double x = xFor(e.at);
        painter.setPen(QPen(kFrequencyColor, 1.2, Qt::DashLine));
        painter.drawLine(QPointF(x, snr.top()), QPointF(x, sta.bottom()));
        QPolygonF marker;
        // A small downward triangle in the top margin, its tip on the plot's top edge.
        marker << QPointF(x - 4, snr.top() - 6) << QPointF(x + 4, snr.top() - 6) << QPointF(x, snr.top());
        painter.setPen(Qt::NoPen);
        painter.setBrush(kFrequencyColor);
        painter.drawPolygon(marker);
        painter.setBrush(Qt::NoBrush);
    }

    if (current.points.empty()) {
        painter.setPen(dim);
        painter.drawText(snr, Qt::AlignCenter, QStringLiteral("No history for this period yet"));
    }

    // The pointer.
    if (hoverX >= 0 && !hover.isEmpty()) {
        painter.setPen(QPen(dim, 1, Qt::DotLine));
        painter.drawLine(QPointF(hoverX, snr.top()), QPointF(hoverX, sta.bottom()));
    }
    // Away from the chart, the top line tells the latest reading.
    QString top = hover;
    // With the pointer away, the newest point is shown dimmed, without the summary mark.
    if (top.isEmpty() && !current.points.empty()) {
        top = QStringLiteral("Latest: ") + pointText(&current.points.back(), false);
        painter.setPen(dim);
    } else
        painter.setPen(text);
    // Elided at the right so a long text stays on one line.
    painter.drawText(QRectF(4, 0, width() - 8, kTop - 10), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(top, Qt::ElideRight, width() - 8));
}

void HistoryChart::mouseMoveEvent(QMouseEvent *event)
{
    hoverX = static_cast<int>(event->position().x());
    QString text = hoverTextAt(hoverX);
    // A frequency change under the pointer says what the radio changed to.
    for (const HistoryEvent &e : current.events)
        if (e.kind == HistoryEventKind::FrequencyChange && std::abs(xFor(e.at) - hoverX) <= 3)
            text = timeText(e.at, current.to - current.from > 86400) + QStringLiteral(" · ") + e.text;
    hover = text;
    update();
}

void HistoryChart::leaveEvent(QEvent *)
{
    // -1 means no pointer, which hides the dotted line and brings back the "Latest" text.
    hoverX = -1;
    hover.clear();
    update();
}

} // namespace VelkorGUI
