/*
 * Paints four rounded bars whose number and colour follow an SNR value in dB, and keeps the
 * tooltip and the accessible value in step with it.
 */
#include "SignalBars.h"

#include "Accessibility.h"

#include <QAccessible>
#include <QPainter>

namespace VelkorGUI {

namespace {

constexpr int barCount = 4;
constexpr int barGap = 8;
constexpr qreal barRadius = 10;

const QColor green(76, 175, 80);
const QColor grey(100, 100, 100);

} // namespace

SignalBars::SignalBars(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(15);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    installAccessibleInterfaces();
    setToolTip(strengthText());
}

QString SignalBars::strengthText() const
{
    // Even 0 dB or less lights one bar: 35 gives 4, 25 gives 3, 12 gives 2 and 5 gives 1.
    const int lit = value >= 30 ? 4 : value >= 20 ? 3 : value >= 10 ? 2 : 1;
    return tr("SNR %1 dB, %2 of 4 bars").arg(value).arg(lit);
}

void SignalBars::setStrength(int strength)
{
    // An unchanged value causes no repaint, tooltip change or accessibility event.
    if (strength == value)
        return;
    value = strength;
    update();
    setToolTip(strengthText());
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

QRect SignalBars::barRect(int index) const
{
    // The three gaps take 24 px and the rest is split evenly with integer division; at 102 px each
    // bar is 19 px wide at x 0, 27, 54 and 81, and 2 px stay empty on the right.
    const int barWidth = (width() - (barCount - 1) * barGap) / barCount;
    return QRect(index * (barWidth + barGap), 0, barWidth, height());
}

QColor SignalBars::barColor(int index) const
{
    return colorFor(value, index);
}

QColor SignalBars::colorFor(int value, int index)
{
    // From 30 up all bars are green; from 20 to 29 the first three are green; from 10 to 19 the
    // first two are orange; below 10 only the first is lit, in red. The other bars are grey.
    if (value >= 30)
        return green;
    if (value >= 20)
        return index < 3 ? green : grey;
    if (value >= 10)
        return index < 2 ? QColor(QStringLiteral("orange")) : grey;
    return index == 0 ? QColor(QStringLiteral("red")) : grey;
}

void SignalBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < barCount; ++i) {
        painter.setBrush(barColor(i));
        painter.drawRoundedRect(barRect(i), barRadius, barRadius, Qt::AbsoluteSize);
    }
}

} // namespace VelkorGUI
