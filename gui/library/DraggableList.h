#pragma once

#include <QMetaType>
#include <QScrollArea>
#include <QWidget>

namespace VelkorGUI {

enum class DraggableListType : qint32 {
    ACTIVE = 0,
    PASSIVE = 1,
};

QString draggableListTypeToString(DraggableListType type);

// One of the library's two lists: takes a dropped row and says which radio landed where.
class DraggableList : public QWidget {
    Q_OBJECT

public:
    DraggableList(DraggableListType listType, QWidget *parent);

    DraggableListType type() const { return listType; }

signals:
    void itemDropped(const QString &host, VelkorGUI::DraggableListType targetType);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    const DraggableListType listType;
};

// Asks for exactly the room its content needs, so a short list does not take the
// whole column and a long one scrolls once the column runs out of room.
class AutoResizingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override;
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::DraggableListType)
