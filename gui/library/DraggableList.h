#pragma once

#include <QMetaType>
#include <QPointer>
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

    // Rows the user can reach, top to bottom: the visible children in layout order.
    QList<QWidget *> visibleRows() const;
    // The row that takes the focus when the list is tabbed into.
    QWidget *currentRow() const;
    void focusRow(QWidget *row, Qt::FocusReason reason = Qt::OtherFocusReason);
    // One tab stop for the whole list while it shows rows, none while it shows nothing.
    void updateFocusPolicy();
    // Said in the list's place while it shows no row; empty says nothing.
    void setEmptyText(const QString &text);

signals:
    void itemDropped(const QString &host, VelkorGUI::DraggableListType targetType);
    // An arrow key went past the first (`down` false) or last row.
    void edgeReached(bool down);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const DraggableListType listType;
    bool showsRows = false;
    QString emptyText;
    QPointer<QWidget> lastFocusedRow;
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
