/*
 * Implements the library's two drop-target lists and their keyboard handling. Each list is one tab
 * stop, and focus that enters it is passed straight on to a row, which is tracked so that tabbing
 * back returns to the same row. Arrow, Home, End and Page keys move focus between visible rows and
 * report running off either end through edgeReached, while Tab leaves the list as a whole. A drop
 * carrying plain text is taken as a host name and re-emitted with the list's type.
 * updateFocusPolicy must follow every change to the rows, since it decides both the tab stop and
 * whether the empty text is painted.
 */
#include "DraggableList.h"

#include <LogCategories.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

namespace VelkorGUI {

namespace {
// Plain text is what DraggableListItem::startDrag produces by putting the host in the mime data's
// text, so only that format is accepted.
const QString hostFormat = QStringLiteral("text/plain");
}

QString draggableListTypeToString(DraggableListType type)
{
    // Any value other than ACTIVE is named PASSIVE.
    return type == DraggableListType::ACTIVE ? QStringLiteral("ACTIVE") : QStringLiteral("PASSIVE");
}

DraggableList::DraggableList(DraggableListType listType, QWidget *parent) : QWidget(parent), listType(listType)
{
    qCDebug(lcUiTrc) << "Constructor";
    // Registering the enum lets itemDropped carry it across queued signal connections.
    qRegisterMetaType<DraggableListType>();
    setAcceptDrops(true);
    // No layout exists yet, so this starts the list with no tab stop.
    updateFocusPolicy();
}

QList<QWidget *> DraggableList::visibleRows() const
{
    QList<QWidget *> rows;
    if (!layout())
        return rows;
    // Hidden rows are skipped, so keyboard moves and the first-row fallback only land on what is
    // shown.
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget *row = layout()->itemAt(i)->widget(); row && !row->isHidden())
            rows.append(row);
    return rows;
}

QWidget *DraggableList::currentRow() const
{
    const QList<QWidget *> rows = visibleRows();
    // Order of preference: the row that has focus now, then the last row given focus through
    // focusRow (the QPointer turns null if that row is deleted), then the first visible row;
    // value(0) gives null for an empty list.
    if (QWidget *focused = focusWidget(); focused && rows.contains(focused))
        return focused;
    if (lastFocusedRow && rows.contains(lastFocusedRow.data()))
        return lastFocusedRow;
    return rows.value(0);
}

void DraggableList::focusRow(QWidget *row, Qt::FocusReason reason)
{
    if (!row)
        return;
    // Remembered so that currentRow can come back here after focus has left the list.
    lastFocusedRow = row;
    row->setFocus(reason);
    // Scrolls only the nearest enclosing scroll area, with no margin, just far enough to show the
    // whole row.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(row, 0, 0);
            break;
        }
}

void DraggableList::updateFocusPolicy()
{
    const bool hasRows = !visibleRows().isEmpty();
    // Repaints only when the list switches between showing rows and showing its empty text, since
    // paintEvent draws one or the other.
    if (hasRows != showsRows) {
        showsRows = hasRows;
        update();
    }
    setFocusPolicy(hasRows ? Qt::TabFocus : Qt::NoFocus);
    // If the last row vanished while focus was inside, focus moves on to the next tab stop instead
    // of resting on a list that can no longer take it.
    if (!hasRows && hasFocus())
        focusNextPrevChild(true);
}

void DraggableList::setEmptyText(const QString &text)
{
    if (text == emptyText)
        return;
    emptyText = text;
    setAccessibleDescription(text);
    update();
}

void DraggableList::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The empty text is drawn only while no row is visible and a text has been set.
    if (showsRows || emptyText.isEmpty())
        return;
    QPainter painter(this);
    // Both lists sit on the window's dark ground: a light grey, dimmer than a row's name.
    painter.setPen(QColor(0xa8, 0xa8, 0xa8));
    painter.drawText(rect().adjusted(12, 6, -12, -6), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, emptyText);
}

void DraggableList::keyPressEvent(QKeyEvent *event)
{
    const QList<QWidget *> rows = visibleRows();
    if (rows.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // This is -1 when focus is on no visible row: Up then reports the top edge, Down and Home go
    // to row 0, and Page Down goes to row page - 1.
    const qsizetype at = rows.indexOf(focusWidget());
    // A row of a viewport's worth, so Page Up and Down move by what is on screen.
    const int page = std::max<int>(1, (parentWidget() ? parentWidget()->height() : height()) / rows.first()->height());
    qsizetype target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        // Moving past either end emits edgeReached instead of moving, and leaves any jump to
        // another list to whoever listens.
        if (at <= 0) {
            emit edgeReached(false);
            return;
        }
        target = at - 1;
        break;
    case Qt::Key_Down:
        if (at + 1 >= rows.size()) {
            emit edgeReached(true);
            return;
        }
        target = at + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = rows.size() - 1;
        break;
    case Qt::Key_PageUp:
        // Page moves are clamped to the first and last row rather than reporting an edge.
        target = std::max<qsizetype>(0, at - page);
        break;
    case Qt::Key_PageDown:
        target = std::min<qsizetype>(rows.size() - 1, at + page);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    focusRow(rows.at(target), Qt::OtherFocusReason);
}

void DraggableList::focusInEvent(QFocusEvent *event)
{
    // The list is the tab stop; the focus itself belongs on a row.
    if (QWidget *row = currentRow())
        focusRow(row, event->reason());
}

bool DraggableList::focusNextPrevChild(bool next)
{
    // Tab from a row leaves the list: the rows are not tab stops of their own, so the next
    // stop is found from the list's place in the chain rather than from the row's.
    for (QWidget *w = next ? nextInFocusChain() : previousInFocusChain(); w && w != this;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // Rows and other children of this list are passed over, as are widgets in other windows,
        // so Tab from a row never lands back inside the list.
        if (isAncestorOf(w) || w->window() != window())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // False when the chain wraps back to this list without finding another visible, enabled tab
    // stop.
    return false;
}

void DraggableList::dragEnterEvent(QDragEnterEvent *event)
{
    // Without accepting here, Qt sends no dropEvent for this drag.
    if (event->mimeData()->hasFormat(hostFormat))
        event->acceptProposedAction();
}

void DraggableList::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(hostFormat))
        return;
    const QString host = event->mimeData()->text();
    qCDebug(lcUi) << "Dropped item with host: " << host << " into " << draggableListTypeToString(listType);
    emit itemDropped(host, listType);
    event->acceptProposedAction();
}

QSize AutoResizingScrollArea::sizeHint() const
{
    if (widget() && widget()->layout()) {
        // The frame lies on both sides in each direction, hence twice its width.
        const int frame = 2 * frameWidth();
        return widget()->layout()->sizeHint() + QSize(frame, frame);
    }
    return QScrollArea::sizeHint();
}

} // namespace VelkorGUI
