/*
 * Gives widgets that paint their own content accessible interfaces, so screen readers get a name,
 * a value and a state in words. One factory, installed once, matches the class name Qt asks about
 * against the row, signal-bar and indicator classes, and wraps the object in the matching
 * interface. Each interface reads the widget's own text methods, such as statusText(), every time
 * it is asked, so it holds no state of its own. announceSelection and ageText are helpers the rows
 * use to report a selection change and to say how long ago a radio was heard.
 */
#include "Accessibility.h"

#include "DraggableListItem.h"
#include "RequestIndicators.h"
#include "SignalBars.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <mutex>

namespace VelkorGUI {

namespace {

// A library row: its name, and the connection and signal it paints, in words.
class RowInterface : public QAccessibleWidget {
public:
    explicit RowInterface(DraggableListItem *row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    DraggableListItem *row() const { return static_cast<DraggableListItem *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A row with no display name is read by its host, the same fallback the row paints.
            return row()->getName().isEmpty() ? row()->getHost() : row()->getName();
        case QAccessible::Value:
        case QAccessible::Description:
            return row()->statusText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        // Only ACTIVE rows have a selection circle, so only they report themselves as selectable;
        // a PASSIVE row still reports selected once a click has set it.
        s.selectable = row()->getState() == DeviceState::ACTIVE;
        s.selected = row()->isSelected();
        return s;
    }
};

// The four bars of the connection panel: the SNR they stand for.
class SignalBarsInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SignalBarsInterface(SignalBars *bars) : QAccessibleWidget(bars, QAccessible::Indicator) {}

    SignalBars *bars() const { return static_cast<SignalBars *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Handing out the value interface lets assistive tools read the strength as a number
        // within the range below, alongside the value in words.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName().isEmpty() ? QObject::tr("Signal strength") : widget()->accessibleName();
        case QAccessible::Value:
        case QAccessible::Description:
            return bars()->strengthText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QVariant currentValue() const override { return bars()->strength(); }
    // The bars are read-only, so a value set from assistive technology is ignored.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 40; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// A request indicator: which requests run, and how the finished ones ended.
template <typename Indicator> class IndicatorInterface : public QAccessibleWidget {
public:
    // Works with any indicator type that offers statusText(); the static cast in text() relies on
    // the factory building this only for the matching class.
    explicit IndicatorInterface(Indicator *indicator) : QAccessibleWidget(indicator, QAccessible::Animation) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName().isEmpty() ? QObject::tr("Requests") : widget()->accessibleName();
        case QAccessible::Value:
        case QAccessible::Description:
            return static_cast<Indicator *>(widget())->statusText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

// Compares the class name Qt asks about with each widget class's meta-object name. Returning null
// for any other class leaves that object to Qt's other factories and default interfaces. The
// widget check comes first because every interface here wraps a QWidget.
QAccessibleInterface *paintedWidgetFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(DraggableListItem::staticMetaObject.className()))
        return new RowInterface(static_cast<DraggableListItem *>(object));
    if (className == QLatin1String(SignalBars::staticMetaObject.className()))
        return new SignalBarsInterface(static_cast<SignalBars *>(object));
    if (className == QLatin1String(RequestSpinner::staticMetaObject.className()))
        return new IndicatorInterface<RequestSpinner>(static_cast<RequestSpinner *>(object));
    if (className == QLatin1String(RequestDisplay::staticMetaObject.className()))
        return new IndicatorInterface<RequestDisplay>(static_cast<RequestDisplay *>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static std::once_flag installed;
    // call_once keeps repeated calls, one per row constructed, from installing the same factory
    // again.
    std::call_once(installed, [] { QAccessible::installFactory(paintedWidgetFactory); });
}

void announceSelection(QWidget *row)
{
    // Only the selected flag is set, which marks which state changed rather than its new value;
    // the row's interface reports the value itself when asked.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(row, changed);
    QAccessible::updateAccessibility(&event);
}

QString ageText(const QDateTime &since)
{
    // Clamped at zero, so a timestamp slightly in the future reads as "0 s ago". Example: 125
    // seconds gives 125 / 60 = 2, "2 min ago"; 7200 seconds gives "2 h ago".
    const qint64 s = std::max<qint64>(0, since.secsTo(QDateTime::currentDateTime()));
    if (s < 60)
        return QObject::tr("%1 s ago").arg(s);
    if (s < 3600)
        return QObject::tr("%1 min ago").arg(s / 60);
    if (s < 86400)
        return QObject::tr("%1 h ago").arg(s / 3600);
    return QObject::tr("%1 d ago").arg(s / 86400);
}

} // namespace VelkorGUI
