/*
 * Custom painting for two fleet-table columns: the SNR cell draws four signal bars left of its
 * text, and the SNR-history cell draws the last hour's readings as a line ending at the clock's
 * now. The delegate follows any chain of proxy models back to the FleetModel row, so sorting or
 * filtering proxies do not affect it. Other columns, and indexes that don't resolve to a
 * FleetModel row, get the standard painting. The clock can be passed in to fix the sparkline's
 * time axis.
 */
#include "FleetDelegate.h"

#include "FleetModel.h"

#include <SignalBars.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace VelkorGUI {

namespace {

constexpr int kBarWidth = 4;
constexpr int kBarGap = 2;
constexpr int kBarCount = 4;
// Four bars 4 px wide with 2 px gaps: 4 × 4 + 3 × 2 = 22 px.
constexpr int kBarsWidth = kBarCount * kBarWidth + (kBarCount - 1) * kBarGap;
constexpr int kPadding = 6;
// Every sparkline spans the same SNR range, so lines of two rows compare at a glance.
constexpr double kSparkTopDb = 50;
constexpr double kSparkBottomDb = 0;
const QColor kSparkLine(0x9A, 0xD1, 0xA4);
const QColor kNoSignal(0x64, 0x64, 0x64);
// White at alpha 14: a faint frame on any background.
const QColor kSparkFrame(255, 255, 255, 14);

const FleetRow *fleetRow(const QModelIndex &index)
{
    // Maps through one proxy level at a time until the model is not a proxy. Returns null if that
    // model is not a FleetModel or the index is invalid.
    QModelIndex at = index;
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(at.model()))
        at = proxy->mapToSource(at);
    const auto *fleet = qobject_cast<const FleetModel *>(at.model());
    return fleet && at.isValid() ? &fleet->row(at.row()) : nullptr;
}

// The cell's background, selection and focus as the style draws them, without its text.
void paintBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem empty = option;
    // Clearing the text and HasDisplay lets the style draw the background, selection and focus
    // while the caller paints the content.
    empty.text.clear();
    empty.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &empty, painter, widget);
}

void paintBars(QPainter *painter, const QRect &cell, const std::optional<int> &snr)
{
    // The bars share a baseline 7 px below the cell centre and are 5, 8, 11 and 14 px tall. Each
    // is coloured by SignalBars for its index, or grey when there is no SNR.
    const int bottom = cell.center().y() + 7;
    for (int i = 0; i < kBarCount; ++i) {
        const int height = 5 + 3 * i;
        const QRect bar(cell.left() + kPadding + i * (kBarWidth + kBarGap), bottom - height, kBarWidth, height);
        painter->setBrush(snr ? SignalBars::colorFor(*snr, i) : kNoSignal);
        painter->drawRoundedRect(bar, 1, 1);
    }
}

void paintSparkline(QPainter *painter, const QRect &cell, const SnrHistory &history, qint64 nowMs,
                    const QColor &unknownInk)
{
    const QRectF area = QRectF(cell).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // The hour's frame, so that a single reading or a short line shows where in the hour it is.
    painter->setPen(Qt::NoPen);
    painter->setBrush(kSparkFrame);
    painter->drawRoundedRect(area.adjusted(-2, -2, 2, 2), 3, 3);
    const auto &samples = history.samples();
    // No samples: a dash in the quiet colour replaces the line.
    if (samples.empty()) {
        painter->setPen(unknownInk);
        painter->drawText(area.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("—"));
        return;
    }
    // One hour in milliseconds; x runs from now at the right edge back one hour to the left edge.
    constexpr double windowMs = 3'600'000;
    const auto point = [&](const SnrSample &sample) {
        // A sample 30 minutes old lands at mid-width, and one older than an hour is pinned to the
        // left edge by the max below. y maps 0–50 dB from bottom to top after clamping, so 25 dB
        // sits at mid-height.
        const double x = area.right() - area.width() * double(nowMs - sample.atMs) / windowMs;
        const double db = std::clamp(double(sample.snrDb), kSparkBottomDb, kSparkTopDb);
        const double y = area.bottom() - area.height() * (db - kSparkBottomDb) / (kSparkTopDb - kSparkBottomDb);
        return QPointF(std::max(area.left(), x), y);
    };
    QPainterPath line(point(samples.front()));
    for (std::size_t i = 1; i < samples.size(); ++i)
        line.lineTo(point(samples[i]));
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(kSparkLine, 1.5));
    painter->drawPath(line);
    // The latest reading, in the colour of its bars.
    const SnrSample &last = samples.back();
    painter->setPen(Qt::NoPen);
    painter->setBrush(SignalBars::colorFor(last.snrDb, 0));
    painter->drawEllipse(point(last), 2.5, 2.5);
}

} // namespace

FleetDelegate::FleetDelegate(QObject *parent, Clock clock) : QStyledItemDelegate(parent), clock(std::move(clock))
{
    // An empty clock falls back to the system's milliseconds since the epoch.
    if (!this->clock)
        this->clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void FleetDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int column = index.column();
    const FleetRow *row = fleetRow(index);
    // Custom painting applies only to the two SNR columns of a resolved FleetRow.
    if (!row || (column != FleetModel::SnrColumn && column != FleetModel::SnrHistoryColumn)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem styled = option;
    // initStyleOption fills the text, font and palette from the model, and the custom painting
    // below reuses them.
    initStyleOption(&styled, index);
    paintBackground(painter, styled);

    // save and restore keep the pen, brush, font and antialiasing from carrying over to later
    // cells.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QColor ink = styled.palette.color(QPalette::Text);
    const QColor quiet(0xBA, 0xBA, 0xBA);
    if (column == FleetModel::SnrColumn) {
        paintBars(painter, option.rect, row->weakestSnrDb);
        // The text starts after the padding, the bars and more padding, 6 + 22 + 6 = 34 px from
        // the left, and is elided to fit.
        const QRect text = option.rect.adjusted(kPadding + kBarsWidth + kPadding, 0, -kPadding, 0);
        // Grey text when there is no SNR reading.
        painter->setPen(row->weakestSnrDb ? ink : quiet);
        painter->setFont(styled.font);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          styled.fontMetrics.elidedText(styled.text, Qt::ElideRight, text.width()));
    } else {
        painter->setFont(styled.font);
        paintSparkline(painter, option.rect, row->snrHistory, clock(), quiet);
    }
    painter->restore();
}

QSize FleetDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The SNR cell widens by the bars plus one padding; the history cell is made at least 120 px
    // wide.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == FleetModel::SnrColumn)
        size.rwidth() += kBarsWidth + kPadding;
    else if (index.column() == FleetModel::SnrHistoryColumn)
        size.setWidth(std::max(size.width(), 120));
    return size;
}

} // namespace VelkorGUI
