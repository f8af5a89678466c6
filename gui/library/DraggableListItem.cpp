/*
 * Paints one radio as a row of a library list and turns mouse and key input into signals. A press
 * on the handle can start a drag carrying the host, a press on the circle toggles selection, and a
 * press anywhere else selects the row and emits clicked. updateReceived resolves the row's spinner
 * and keeps the connection status and the weakest station's SNR. statusText() puts these into
 * words for the tooltip and the accessible interface, and announceStatus reports changes to them.
 * Layout rectangles are fixed offsets from the row's edges, while images and the elided name stay
 * cached.
 */
#include "DraggableListItem.h"

#include "Accessibility.h"
#include "ImageCache.h"
#include "RequestIndicators.h"

#include <LogCategories.h>
#include <UpdatePayload.h>

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QToolTip>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace VelkorGUI {

namespace {

constexpr int imageSize = 36;
constexpr int circleSize = 20;
// Text starts after the handle (10 to 50) and the icon (50 to 86), plus a gap. Example: a 400 px
// row gives text from 95 to 285, clear of the spinner at 290, the connection image at 320 and the
// circle at 360.
constexpr int textLeft = 95;
// Handle, icon and margin on the left, spinner, connection image and circle on the right.
constexpr int textReserve = 210;

const QColor activeBackground(QStringLiteral("#2C2D30"));
const QColor passiveBackground(QStringLiteral("#414141"));
const QColor circleColour(QStringLiteral("#EDEEEF"));
const QColor bottomLine(QStringLiteral("#5a5a5a"));
const QColor focusRing(QStringLiteral("#6FA8FF"));

QFont rowFont()
{
    // The row font is chosen by family name only, keeping QFont's default size and weight.
    return QFont(QStringLiteral("Inter"));
}

} // namespace

DraggableListItem::DraggableListItem(QString name, QString host, DeviceState state,
                                     const QMap<RequestType, RequestData> &requestsInProgress, const QString &iconPath,
                                     QWidget *parent)
    : QWidget(parent), host(std::move(host)), name(std::move(name)), state(state),
      dragHandlePath(QStringLiteral(":/resources/icons/DragUI_WT.svg")), iconPath(iconPath),
      spinner(new RequestSpinner(this))
{
    qCDebug(lcUiTrc) << "Constructor";
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFont(rowFont());
    // Reached by the arrow keys inside its list; the list is the tab stop.
    setFocusPolicy(Qt::ClickFocus);
    // Installing here means the accessible interfaces exist as soon as any row does; repeated
    // calls do nothing.
    installAccessibleInterfaces();

    // Both images have fixed sizes (40 by 36 and 36 by 36), so loading them before the row has its
    // final height is harmless.
    dragHandleImage = imageFor(dragHandlePath, getDragHandleRect().size());
    iconImage = imageFor(iconPath, getDeviceIconRect().size());

    // Requests started later reach the spinner through addRequest; those already running are
    // replayed into it just below.
    connect(this, &DraggableListItem::addRequest, spinner, &RequestSpinner::requestStarted);
    for (auto it = requestsInProgress.cbegin(); it != requestsInProgress.cend(); ++it)
        spinner->requestStarted(it.key(), it.value());
    // Placed 110 px in from the right edge and centred vertically; resizeEvent repeats this as the
    // size changes.
    spinner->move(width() - 110, (height() - imageSize) / 2);
}

QImage DraggableListItem::imageFor(const QString &path, QSize size) const
{
    return cachedImage(path, size, devicePixelRatioF());
}

QRect DraggableListItem::getDragHandleRect() const
{
    return QRect(10, (height() - imageSize) / 2, 40, imageSize);
}

QRect DraggableListItem::getDeviceIconRect() const
{
    return QRect(50, (height() - imageSize) / 2, imageSize, imageSize);
}

QRect DraggableListItem::getConnectionImageRect() const
{
    return QRect(width() - 80, (height() - imageSize) / 2, imageSize, imageSize);
}

QRect DraggableListItem::getSelectionCircleRect() const
{
    return QRect(width() - 40, (height() - circleSize) / 2, circleSize, circleSize);
}

QRect DraggableListItem::getTextRect() const
{
    return QRect(textLeft, 0, width() - textReserve, height());
}

QString DraggableListItem::getConnectionImagePath(Status status) const
{
    // Any result but SUCCESS shows the no-signal image; a success with level 0, or with no
    // stations heard, falls through to the grey bars.
    if (status != Status::SUCCESS)
        return QStringLiteral(":/resources/icons/SignalBarNo_GR.svg");
    if (hasSnr && snrLevel >= 1 && snrLevel <= 4)
        return QStringLiteral(":/resources/icons/SignalBar_%1.svg").arg(snrLevel);
    return QStringLiteral(":/resources/icons/SignalBar_GR.svg");
}

QImage DraggableListItem::getConnectionImage(Status status) const
{
    return imageFor(getConnectionImagePath(status), QSize(imageSize, imageSize));
}

void DraggableListItem::setSelected(bool value)
{
    // Skipping an unchanged value avoids a repaint and an accessibility event for nothing.
    if (selected == value)
        return;
    selected = value;
    update();
    announceSelection(this);
}

void DraggableListItem::setState(DeviceState value)
{
    state = value;
    // A state change always clears the selection, and statusText depends on the state, so both are
    // announced.
    selected = false;
    update();
    announceSelection(this);
    announceStatus();
}

void DraggableListItem::setIcon(const QString &path)
{
    iconPath = path;
    iconImage = imageFor(iconPath, getDeviceIconRect().size());
    update();
}

void DraggableListItem::setName(const QString &value)
{
    name = value;
    // -1 never matches a real width, so the next paint re-elides the new name.
    elidedWidth = -1;
    update();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void DraggableListItem::updateReceived(RequestType type, const QVariantResult &update)
{
    qCDebug(lcUiTrc) << host;
    // A result that holds a value counts as success for the spinner, whatever its payload says.
    spinner->requestResolved(type, update ? Status::SUCCESS : Status::FAILURE);

    if (type == RequestType::CONNECTION) {
        Status next = Status::IN_PROGRESS;
        // A result with no value, or a payload that cannot be read, leaves the row IN_PROGRESS.
        if (update)
            next = updatePayload<RequestType::CONNECTION>(*update).value_or(Status::IN_PROGRESS);
        lastHeard = QDateTime::currentDateTime();
        const bool wasUnreachable = unreachable;
        // Any status but SUCCESS marks the row unreachable. The flip is announced even when the
        // status itself stays the same, because statusText words IN_PROGRESS differently for
        // reachable and unreachable rows.
        unreachable = next != Status::SUCCESS;
        if (unreachable != wasUnreachable)
            announceStatus();
        if (next != connectionStatus) {
            connectionStatus = next;
            this->update();
            announceStatus();
        }
        return;
    }
    // Failed association requests, and every type other than CONNECTION and ASSOCIATION_GET, stop
    // here after resolving the spinner.
    if (type != RequestType::ASSOCIATION_GET || !update)
        return;
    const auto stations = updatePayload<RequestType::ASSOCIATION_GET>(*update);
    if (!stations)
        return;
    lastHeard = QDateTime::currentDateTime();
    const int oldLevel = snrLevel;
    const bool hadSnr = hasSnr;
    const std::optional<int> oldSnr = snrDb;
    // An empty station list clears the SNR but keeps the old level, which getConnectionImagePath
    // ignores once hasSnr is false.
    if (stations->empty()) {
        hasSnr = false;
        snrDb.reset();
    } else {
        // Starts above any real value, so the first station always replaces it; the minimum over
        // all stations is the weakest link's SNR.
        int snr = 999;
        for (const Velkor::Association &station : *stations)
            snr = std::min(snr, station.signal - station.noise);
        // Below -9 dB is level 0, then one level for each 10 dB, capped at 4. Examples: 35 gives
        // 35 / 10 + 1 = 4, 12 gives 2, and -5 gives 0 + 1 = 1 because integer division truncates
        // toward zero; 40 and above give 4.
        snrLevel = snr < -9 ? 0 : snr < 40 ? snr / 10 + 1 : 4;
        hasSnr = true;
        snrDb = snr;
    }
    // Repaints only when the image would change; the announced status follows the exact dB value
    // instead, so a change within one level is still announced.
    if (snrLevel != oldLevel || hasSnr != hadSnr)
        this->update();
    if (snrDb != oldSnr)
        announceStatus();
}

QString DraggableListItem::statusText() const
{
    QStringList parts;
    // A PASSIVE row that is not connected is summed up in one phrase; otherwise the parts read
    // like "PASSIVE, connected, SNR 35 dB, 12 s ago".
    if (state == DeviceState::PASSIVE && connectionStatus != Status::SUCCESS) {
        parts << tr("PASSIVE, not connected");
    } else {
        if (state == DeviceState::PASSIVE)
            parts << tr("PASSIVE");
        switch (connectionStatus) {
        case Status::IN_PROGRESS:
        case Status::FAILURE:
            // A failed refresh leaves the status "in progress"; only a row never heard from is connecting.
            parts << (unreachable ? tr("not reachable") : tr("connecting"));
            break;
        case Status::SUCCESS:
            parts << tr("connected");
            parts << (snrDb ? tr("SNR %1 dB").arg(*snrDb) : tr("no stations"));
            break;
        }
    }
    // No age is given until a connection or association result has arrived.
    if (lastHeard.isValid())
        parts << ageText(lastHeard);
    return parts.join(QStringLiteral(", "));
}

void DraggableListItem::announceStatus()
{
    // DescriptionChanged fits because the row's interface returns statusText() both as its
    // description and as its value.
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void DraggableListItem::toggleSelection()
{
    selected = !selected;
    update();
    announceSelection(this);
    // The signal carries no host; isSelected() holds the new state.
    emit selectionToggled();
}

bool DraggableListItem::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The signal image is read in words too, so its colours are never the only telling.
        const auto *help = static_cast<QHelpEvent *>(event);
        // Reads as "name (host)" with the status on a second line; a row without a name shows its
        // host twice. Returning true keeps QWidget from showing a tooltip of its own.
        QToolTip::showText(help->globalPos(), (name.isEmpty() ? host : name) + QStringLiteral(" (") + host +
                                                  QStringLiteral(")\n") + statusText(),
                           this);
        return true;
    }
    return QWidget::event(event);
}

void DraggableListItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        // As the mouse does it: ACTIVE rows toggle their circle, a PASSIVE row has none and is chosen alone.
        if (state == DeviceState::ACTIVE) {
            toggleSelection();
        } else {
            selected = true;
            update();
            emit clicked(host);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit activated(host);
        return;
    case Qt::Key_F10:
        // Only Shift alone opens the menu; F10 with any other modifiers goes on to QWidget's
        // handler.
        if (event->modifiers() == Qt::ShiftModifier) {
            // The menu opens at the left edge of the name, at mid-height, the same point
            // contextMenuEvent uses for the Menu key.
            emit contextMenuRequested(host, mapToGlobal(QPoint(getTextRect().left(), height() / 2)));
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void DraggableListItem::contextMenuEvent(QContextMenuEvent *event)
{
    // From the Menu key the menu opens at the name rather than wherever the mouse pointer is.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? mapToGlobal(QPoint(getTextRect().left(), height() / 2))
                          : event->globalPos();
    emit contextMenuRequested(host, at);
    event->accept();
}

void DraggableListItem::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints to draw the focus ring; focusOutEvent repaints to remove it.
    update();
}

void DraggableListItem::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void DraggableListItem::mousePressEvent(QMouseEvent *event)
{
    // Right and middle presses change neither the selection nor the drag state; the context menu
    // comes through contextMenuEvent.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (getDragHandleRect().contains(pos)) {
        // A press on the handle only arms a drag; it neither selects the row nor emits clicked.
        dragStartPos = pos;
        dragging = false;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    // Moving the start point outside every rectangle keeps a later move from starting a drag.
    dragStartPos = QPoint(-1, -1);
    if (getSelectionCircleRect().contains(pos)) {
        toggleSelection();
        return;
    }
    selected = true;
    update();
    emit clicked(host);
}

void DraggableListItem::mouseMoveEvent(QMouseEvent *event)
{
    // One drag per press: dragging stays true from here until the button is released.
    if (!(event->buttons() & Qt::LeftButton) || dragging || !getDragHandleRect().contains(dragStartPos))
        return;
    // Movement within the platform's start distance still counts as part of the press.
    if ((event->position().toPoint() - dragStartPos).manhattanLength() < QApplication::startDragDistance())
        return;
    dragging = true;
    startDrag();
}

void DraggableListItem::startDrag()
{
    auto *mime = new QMimeData;
    // setText files the host under text/plain, the one format DraggableList accepts.
    mime->setText(host);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // The row's own image follows the pointer, held at the point where the handle was pressed.
    drag->setPixmap(grab());
    drag->setHotSpot(dragStartPos);
    // exec returns only once the drop has finished or been cancelled.
    drag->exec(Qt::MoveAction);
}

void DraggableListItem::mouseReleaseEvent(QMouseEvent *)
{
    // Restores the cursor that a handle press changed, and disarms the drag for the next press.
    setCursor(Qt::PointingHandCursor);
    dragging = false;
    dragStartPos = QPoint(-1, -1);
}

void DraggableListItem::resizeEvent(QResizeEvent *)
{
    spinner->move(width() - 110, (height() - imageSize) / 2);
}

void DraggableListItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), state == DeviceState::ACTIVE ? activeBackground : passiveBackground);

    // Cached images follow the screen the row is on.
    const qreal ratio = devicePixelRatioF();
    // Only the handle image's ratio is checked; both images are reloaded together, so they stay in
    // step.
    if (dragHandleImage.devicePixelRatio() != ratio) {
        dragHandleImage = imageFor(dragHandlePath, getDragHandleRect().size());
        iconImage = imageFor(iconPath, getDeviceIconRect().size());
    }
    painter.drawImage(getDragHandleRect(), dragHandleImage);
    if (!iconImage.isNull())
        painter.drawImage(getDeviceIconRect(), iconImage);

    const QRect textRect = getTextRect();
    // Re-elided only when the text width changes or setName has reset the cache.
    if (elidedWidth != textRect.width()) {
        const QString &shown = name.isEmpty() ? host : name;
        elidedName = fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width());
        elidedWidth = textRect.width();
    }
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elidedName);

    // PASSIVE rows show neither connection image nor circle, just as their accessible interface
    // does not report them as selectable.
    if (state == DeviceState::ACTIVE) {
        painter.drawImage(getConnectionImageRect(), getConnectionImage(connectionStatus));
        painter.setPen(QPen(circleColour, 2, Qt::SolidLine));
        // The circle is filled when selected and shows the background colour otherwise, so it
        // reads as hollow.
        painter.setBrush(selected ? circleColour : activeBackground);
        painter.drawEllipse(getSelectionCircleRect());
    }

    // Half a pixel down keeps the antialiased 1 px line on the last pixel row instead of smearing over two.
    painter.setPen(QPen(bottomLine, 1));
    painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));

    // The ring is inset by 1 px so the 2 px pen stays wholly inside the row.
    if (hasFocus()) {
        painter.setPen(QPen(focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace VelkorGUI
