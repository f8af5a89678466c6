/*
 * A focusable frame that emits clicked for a left-button press released inside it, or for Space,
 * Return or Enter while it has focus. While the left button is down, the style sheet swaps to one
 * with a shaded background, and any release swaps it back. The object name is what the selectors
 * in both style sheets match.
 */
#include "ClickCard.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

const QString restingStyle = QStringLiteral("QFrame#assoc-card { border: 1px solid #444; border-radius: 4px; }"
                                            "QFrame#assoc-card:hover { border-color: #888; }"
                                            "QFrame#assoc-card:focus { border: 2px solid #6FA8FF; }");
const QString pressedStyle =
    QStringLiteral("QFrame#assoc-card { border: 1px solid #444; border-radius: 4px; background-color: #2a2a2a; }"
                   "QFrame#assoc-card:hover { border-color: #888; }"
                   "QFrame#assoc-card:focus { border: 2px solid #6FA8FF; }");

} // namespace

ClickCard::ClickCard(QWidget *parent) : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("assoc-card"));
    setStyleSheet(restingStyle);
}

void ClickCard::mousePressEvent(QMouseEvent *event)
{
    // Only the left button shades the card, which matches the check on release.
    if (event->button() == Qt::LeftButton)
        setStyleSheet(pressedStyle);
    QFrame::mousePressEvent(event);
}

void ClickCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release restores the resting look, whichever button was pressed.
    setStyleSheet(restingStyle);
    // Releasing outside the card is how a user takes a click back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ClickCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // These keys are consumed here and not passed on; other keys, such as Tab, still reach
        // QFrame.
        emit clicked();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}
