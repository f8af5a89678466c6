#pragma once

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

namespace VelkorGUI {

// The device icons a radio can be shown with, in picker order (row-major, four per row).
const QList<QString> &deviceIconPaths();
// The icon of a radio that has none yet.
QString defaultDeviceIconPath();

// A pop-up grid of the device icons; a click outside closes it.
class IconPicker : public QFrame {
    Q_OBJECT

public:
    explicit IconPicker(QWidget *parent = nullptr);

    static constexpr int columnsPerRow = 4;

signals:
    void iconSelected(const QString &path);
};

// Opens a picker below `anchor` (its bottom-left corner) owned by `owner`, and calls
// `chosen` with the picked path.
void openIconPicker(QWidget *owner, QWidget *anchor, const std::function<void(const QString &)> &chosen);

} // namespace VelkorGUI
