/*
 * Builds the left navigation column. addButton creates each checkable button with an index-bound
 * click handler and a hidden badge label, and stores both in parallel vectors, so one index picks
 * the matching button and badge. A click goes through onButtonClicked to setActiveIndex, which
 * keeps exactly one button checked and swaps the object names the style sheet uses for the active
 * look; viewChanged follows. setBadge and badge write and read the count kept as a property on
 * each label.
 */
#include "NavColumn.h"

#include "LogCategories.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

// The logo, the buttons and the badge placement all use this 42 px square.
constexpr int kButtonSize = 42;

// The style sheet selects on object names, so a renamed button must be re-polished.
void rename(QPushButton *button, const QString &name)
{
    button->setObjectName(name);
    // Unpolishing and then polishing makes the style match its selectors against the new name;
    // update repaints the button.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

} // namespace

NavColumn::NavColumn(QWidget *parent) : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    setObjectName(QStringLiteral("nav-column"));
    // A fixed 50 px width leaves 4 px on each side of a 42 px button.
    setFixedWidth(50);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(4);

    auto *logo = new QSvgWidget(QStringLiteral(":/resources/images/logo.svg"), this);
    logo->setFixedSize(kButtonSize, kButtonSize);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    QPushButton *radios =
        addButton(QStringLiteral(":/resources/icons/WalkieTalkie2_WT.svg"), QStringLiteral("Radios"), 0);
    // Index 0 starts active, matching the default value of activeIndex.
    radios->setObjectName(QStringLiteral("nav-btn-active"));
    radios->setChecked(true);
    layout->addWidget(radios, 0, Qt::AlignHCenter);

    // The stretch pushes settings to the bottom of the column.
    layout->addStretch();

    QPushButton *settings =
        addButton(QStringLiteral(":/resources/icons/Settings_WT.svg"), QStringLiteral("Settings"), 1);
    settings->setObjectName(QStringLiteral("nav-btn"));
    layout->addWidget(settings, 0, Qt::AlignHCenter);
    // Built in index order; placed under the radios and fleet buttons.
    QPushButton *alerts = addButton(QStringLiteral(":/resources/icons/Bell_WT.svg"), QStringLiteral("Alerts"), 2);
    alerts->setObjectName(QStringLiteral("nav-btn"));
    layout->insertWidget(2, alerts, 0, Qt::AlignHCenter);
    QPushButton *fleet = addButton(QStringLiteral(":/resources/icons/Fleet_WT.svg"), QStringLiteral("Fleet"), 3);
    fleet->setObjectName(QStringLiteral("nav-btn"));
    layout->insertWidget(2, fleet, 0, Qt::AlignHCenter);
    QPushButton *firmware =
        addButton(QStringLiteral(":/resources/icons/Firmware_WT.svg"), QStringLiteral("Firmware"), 4);
    firmware->setObjectName(QStringLiteral("nav-btn"));
    // The inserts count the logo as item 0, so the final order is logo, radios, fleet, firmware,
    // alerts, stretch, settings.
    layout->insertWidget(3, firmware, 0, Qt::AlignHCenter);
    // The keyboard follows the screen, not the order of building.
    QWidget::setTabOrder(radios, fleet);
    QWidget::setTabOrder(fleet, firmware);
    QWidget::setTabOrder(firmware, alerts);
    QWidget::setTabOrder(alerts, settings);
}

QPushButton *NavColumn::addButton(const QString &iconPath, const QString &toolTip, int index)
{
    auto *button = new QPushButton(this);
    button->setIcon(QIcon(iconPath));
    button->setAccessibleName(toolTip);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kButtonSize, kButtonSize));
    button->setToolTip(toolTip);
    button->setCheckable(true);
    // The captured index must match the button's position in buttons and badges; that holds
    // because the constructor adds the buttons in index order.
    connect(button, &QPushButton::clicked, this, [this, index] { onButtonClicked(index); });
    buttons.push_back(button);

    auto *count = new QLabel(button);
    count->setObjectName(QStringLiteral("nav-badge"));
    count->setAlignment(Qt::AlignCenter);
    count->setStyleSheet(QStringLiteral("background-color: #EF4444; color: white; border-radius: 8px; "
                                        "font-size: 10px; font-weight: bold; padding: 0 3px;"));
    count->setMinimumSize(16, 16);
    // Clicks pass through the badge to the button underneath it.
    count->setAttribute(Qt::WA_TransparentForMouseEvents);
    count->hide();
    badges.push_back(count);
    return button;
}

void NavColumn::setBadge(int index, int count)
{
    if (index < 0 || index >= static_cast<int>(badges.size()))
        return;
    QLabel *label = badges[index];
    // Counts above 99 show as "99+", while the tooltip and the property keep the exact number,
    // e.g. 150.
    label->setText(count > 99 ? QStringLiteral("99+") : QString::number(count));
    label->setToolTip(QStringLiteral("%1 open").arg(count));
    label->adjustSize();
    // adjustSize runs first so the width is known; moving to x = 42 minus that width puts the
    // badge in the top-right corner.
    label->move(kButtonSize - label->width(), 0);
    label->setVisible(count > 0);
    label->setProperty("count", count);
}

int NavColumn::badge(int index) const
{
    if (index < 0 || index >= static_cast<int>(badges.size()))
        return 0;
    // Reads the stored property rather than the text, so "99+" still yields the real count; a
    // label never set returns 0.
    return badges[index]->property("count").toInt();
}

QPushButton *NavColumn::button(int index) const
{
    return index >= 0 && index < static_cast<int>(buttons.size()) ? buttons[index] : nullptr;
}

void NavColumn::setActiveIndex(int index)
{
    if (index < 0 || index == activeIndex || index >= static_cast<int>(buttons.size())) {
        // A click on the active (checkable) button would uncheck it; keep exactly one checked.
        if (QPushButton *current = button(activeIndex))
            current->setChecked(true);
        return;
    }
    // activeIndex only ever holds 0 or an index that passed the check above, so it is in range
    // here.
    QPushButton *previous = buttons[activeIndex];
    previous->setChecked(false);
    rename(previous, QStringLiteral("nav-btn"));

    activeIndex = index;
    QPushButton *current = buttons[activeIndex];
    current->setChecked(true);
    rename(current, QStringLiteral("nav-btn-active"));
}

void NavColumn::onButtonClicked(int index)
{
    setActiveIndex(index);
    // viewChanged is emitted even when the index did not change, e.g. on a second click on the
    // current button.
    emit viewChanged(index);
}

} // namespace VelkorGUI
