/*
 * Factory functions for the shared widgets of a device column: the two-level frame whose inner
 * layout takes the content, the header bar with its label and close button, and a separator line.
 * Each returns a new widget or layout for the caller to place, and the object names tie them to
 * style-sheet rules.
 */
#include "ColumnParts.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VelkorGUI {

QVBoxLayout *buildColumnFrame(QWidget *column)
{
    auto *outer = new QVBoxLayout(column);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The rounded-corner style sits on this container rather than on column. Because outer has no
    // margins or spacing, the container fills the whole column.
    auto *container = new QWidget;
    container->setStyleSheet(QStringLiteral("border-radius: 4px;"));
    outer->addWidget(container);
    auto *inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    column->setMaximumWidth(343);
    return inner;
}

QWidget *makeSectionContainer(const QMargins &margins)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("section-container"));
    // Style-sheet backgrounds on a plain QWidget are drawn only with this attribute.
    header->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(margins);
    return header;
}

QLabel *makeSectionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("section-label"));
    return label;
}

QPushButton *makeCloseButton()
{
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("close-button"));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(QStringLiteral(":/resources/icons/X_WT.svg")));
    button->setIconSize(QSize(26, 26));
    button->setToolTip(QObject::tr("Close"));
    button->setAccessibleName(QObject::tr("Close"));
    return button;
}

QWidget *makeSeparator(int height)
{
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("separator"));
    // As in makeSectionContainer, the style-sheet background is all that draws this line, and
    // without this attribute it would not be painted.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedHeight(height);
    return line;
}

} // namespace VelkorGUI
