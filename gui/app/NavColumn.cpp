#include "NavColumn.h"

#include "LogCategories.h"

#include <QPushButton>
#include <QStyle>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

constexpr int kButtonSize = 42;

// The style sheet selects on object names, so a renamed button must be re-polished.
void rename(QPushButton *button, const QString &name)
{
    button->setObjectName(name);
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

} // namespace

NavColumn::NavColumn(QWidget *parent) : QWidget(parent)
{
    qCDebug(lcUiTrc) << "Constructor";
    setObjectName(QStringLiteral("nav-column"));
    setFixedWidth(50);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(4);

    auto *logo = new QSvgWidget(QStringLiteral(":/resources/images/logo.svg"), this);
    logo->setFixedSize(kButtonSize, kButtonSize);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    QPushButton *radios =
        addButton(QStringLiteral(":/resources/icons/WalkieTalkie2_WT.svg"), QStringLiteral("Radios"), 0);
    radios->setObjectName(QStringLiteral("nav-btn-active"));
    radios->setChecked(true);
    layout->addWidget(radios, 0, Qt::AlignHCenter);

    layout->addStretch();

    QPushButton *settings =
        addButton(QStringLiteral(":/resources/icons/Settings_WT.svg"), QStringLiteral("Settings"), 1);
    settings->setObjectName(QStringLiteral("nav-btn"));
    layout->addWidget(settings, 0, Qt::AlignHCenter);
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
    connect(button, &QPushButton::clicked, this, [this, index] { onButtonClicked(index); });
    buttons.push_back(button);
    return button;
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
    emit viewChanged(index);
}

} // namespace VelkorGUI
