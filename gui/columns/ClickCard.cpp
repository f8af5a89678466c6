#include "ClickCard.h"

#include <QMouseEvent>

namespace {

const QString restingStyle = QStringLiteral("QFrame#assoc-card { border: 1px solid #444; border-radius: 4px; }"
                                            "QFrame#assoc-card:hover { border-color: #888; }");
const QString pressedStyle =
    QStringLiteral("QFrame#assoc-card { border: 1px solid #444; border-radius: 4px; background-color: #2a2a2a; }"
                   "QFrame#assoc-card:hover { border-color: #888; }");

} // namespace

ClickCard::ClickCard(QWidget *parent) : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("assoc-card"));
    setStyleSheet(restingStyle);
}

void ClickCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setStyleSheet(pressedStyle);
    QFrame::mousePressEvent(event);
}

void ClickCard::mouseReleaseEvent(QMouseEvent *event)
{
    setStyleSheet(restingStyle);
    // Releasing outside the card is how a user takes a click back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}
