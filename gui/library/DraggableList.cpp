#include "DraggableList.h"

#include <LogCategories.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMimeData>

namespace VelkorGUI {

namespace {
const QString hostFormat = QStringLiteral("text/plain");
}

QString draggableListTypeToString(DraggableListType type)
{
    return type == DraggableListType::ACTIVE ? QStringLiteral("ACTIVE") : QStringLiteral("PASSIVE");
}

DraggableList::DraggableList(DraggableListType listType, QWidget *parent) : QWidget(parent), listType(listType)
{
    qCDebug(lcUiTrc) << "Constructor";
    qRegisterMetaType<DraggableListType>();
    setAcceptDrops(true);
}

void DraggableList::dragEnterEvent(QDragEnterEvent *event)
{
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
        const int frame = 2 * frameWidth();
        return widget()->layout()->sizeHint() + QSize(frame, frame);
    }
    return QScrollArea::sizeHint();
}

} // namespace VelkorGUI
