/*
 * Holds the fixed list of device icon resources and a pop-up that shows them as buttons in a grid.
 * openIconPicker creates a picker, places it under an anchor widget and forwards its iconSelected
 * signal to a callback. The picker closes itself after a pick and is then deleted.
 */
#include "IconPicker.h"

#include <QGridLayout>
#include <QIcon>
#include <QPushButton>

namespace VelkorGUI {

namespace {

const QList<QString> DEVICE_ICON_PATHS = {
    QStringLiteral(":/resources/icons/SurfaceStation_WT.svg"), QStringLiteral(":/resources/icons/DrainStation_WT.svg"),
    QStringLiteral(":/resources/icons/Drone_WT.svg"),          QStringLiteral(":/resources/icons/WalkieTalkie1_WT.svg"),
    QStringLiteral(":/resources/icons/WalkieTalkie2_WT.svg"),  QStringLiteral(":/resources/icons/Vehicle1_WT.svg"),
    QStringLiteral(":/resources/icons/Vehicle2_WT.svg"),       QStringLiteral(":/resources/icons/Building_WT.svg"),
    QStringLiteral(":/resources/icons/Person_WT.svg"),         QStringLiteral(":/resources/icons/Laptop_WT.svg"),
    QStringLiteral(":/resources/icons/CCTV_WT.svg"),           QStringLiteral(":/resources/icons/VideoCam_WT.svg"),
};

} // namespace

const QList<QString> &deviceIconPaths()
{
    return DEVICE_ICON_PATHS;
}

QString defaultDeviceIconPath()
{
    return QStringLiteral(":/resources/icons/DrainStation_WT.svg");
}

// Qt::Popup makes the frame a top-level pop-up that closes when the user clicks outside it.
IconPicker::IconPicker(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(4);
    for (int i = 0; i < DEVICE_ICON_PATHS.size(); ++i) {
        const QString path = DEVICE_ICON_PATHS.at(i);
        auto *button = new QPushButton(this);
        button->setFixedSize(48, 48);
        button->setIcon(QIcon(path));
        button->setIconSize(QSize(36, 36));
        button->setObjectName(QStringLiteral("object-library"));
        // The tooltip is the file name up to its first underscore: "...icons/Drone_WT.svg" gives
        // "Drone".
        button->setToolTip(path.section(QLatin1Char('/'), -1).section(QLatin1Char('_'), 0, 0));
        button->setAccessibleName(button->toolTip());
        // Placed row-major: with four per row, icon 5 lands at row 1, column 1, and the twelve
        // icons fill three rows.
        grid->addWidget(button, i / columnsPerRow, i % columnsPerRow);
        connect(button, &QPushButton::clicked, this, [this, path] {
            emit iconSelected(path);
            close();
        });
    }
}

void openIconPicker(QWidget *owner, QWidget *anchor, const std::function<void(const QString &)> &chosen)
{
    auto *picker = new IconPicker(owner);
    // A closed picker has no further use; without this each press would leave one behind.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The picker is its own window, so the anchor's corner is mapped to screen coordinates.
    picker->move(anchor->mapToGlobal(anchor->rect().bottomLeft()));
    // With owner as the context object, the connection ends when owner is destroyed.
    QObject::connect(picker, &IconPicker::iconSelected, owner, chosen);
    picker->show();
}

} // namespace VelkorGUI
