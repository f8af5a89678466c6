/*
 * Draws notification cards and stacks them in an overlay. Each Toast runs a single-shot timer, and
 * its timer, close button and action link all lead to onDismiss, which emits dismissed once.
 * ToastManager keeps at most kMaxVisible cards in its layout and holds the rest in queue with
 * their timers stopped. When a shown card is dismissed it is deleted, and the first waiting card
 * gets its stored duration and a place. After each change to the stack the manager resizes,
 * recomputes its click mask and emits geometryChanged so its owner can move it.
 */
#include "Toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

namespace VelkorGUI {

namespace {

constexpr int kToastWidth = 400;

struct ToastLook {
    QString accent;
    QString glyph;
};

// A value outside the four cases gets an empty accent and glyph.
ToastLook lookOf(ToastType type)
{
    switch (type) {
    case ToastType::Warning:
        return {QStringLiteral("#F59E0B"), QStringLiteral("\u26A0")};
    case ToastType::Info:
        return {QStringLiteral("#3B82F6"), QStringLiteral("\u2139")};
    case ToastType::Success:
        return {QStringLiteral("#10B981"), QStringLiteral("\u2713")};
    case ToastType::Error:
        return {QStringLiteral("#EF4444"), QStringLiteral("\u2715")};
    }
    return {};
}

} // namespace

Toast::Toast(const QString &message, ToastType type, int durationMs, const QString &actionLabel,
             const std::function<void()> &onAction, QWidget *parent)
    : QWidget(parent), timer(new QTimer(this)), text(message), kind(type), fullTimeMs(durationMs)
{
    // Without this attribute the style sheet's background and radius would not paint on a plain
    // QWidget subclass.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(kToastWidth);
    setStyleSheet(QStringLiteral("VelkorGUI--Toast {background-color: #2C2D30; border-radius: 6px;}"));

    const ToastLook look = lookOf(type);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *strip = new QWidget(this);
    strip->setFixedWidth(4);
    strip->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px 0 0 3px;").arg(look.accent));
    outer->addWidget(strip);

    auto *content = new QWidget(this);
    content->setStyleSheet(QStringLiteral("background-color: transparent;"));
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(8, 8, 8, 8);
    contentLayout->setSpacing(8);
    outer->addWidget(content);

    auto *glyph = new QLabel(look.glyph, content);
    glyph->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; background: transparent;").arg(look.accent));
    glyph->setFixedWidth(20);
    glyph->setAlignment(Qt::AlignCenter);
    contentLayout->addWidget(glyph);

    auto *messageLabel = new QLabel(message, content);
    messageLabel->setTextFormat(Qt::PlainText); // messages may carry a radio's or the account service's text
    messageLabel->setWordWrap(true);
    messageLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px; background: transparent;"));
    messageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    contentLayout->addWidget(messageLabel);
    messageText = messageLabel;

    // The link is added only when both a label and a callback are given.
    if (!actionLabel.isEmpty() && onAction) {
        auto *actionButton = new QPushButton(actionLabel, content);
        actionButton->setStyleSheet(
            QStringLiteral("QPushButton {color: %1; background: transparent; border: none; font-size: 13px; "
                           "text-decoration: underline; padding: 0;}QPushButton:hover {color: white;}")
                .arg(look.accent));
        actionButton->setCursor(Qt::PointingHandCursor);
        contentLayout->addWidget(actionButton, 0, Qt::AlignTop);
        connect(actionButton, &QPushButton::clicked, this, [this, onAction] {
            // The card lingers until deleteLater removes it. This check keeps the action from
            // running after a timer or close dismissal, and from running twice.
            if (isDismissed)
                return;
            onAction();
            onDismiss();
        });
    }

    auto *closeButton = new QPushButton(QStringLiteral("\u00D7"), content);
    closeButton->setFixedSize(20, 20);
    closeButton->setStyleSheet(QStringLiteral("QPushButton {color: #888888; background: transparent;border: none; "
                                              "font-size: 16px; padding: 0;}QPushButton:hover {color: white;}"));
    closeButton->setCursor(Qt::PointingHandCursor);
    // The glyph alone would be read out as "multiplication sign".
    closeButton->setAccessibleName(tr("Close"));
    closeButton->setToolTip(tr("Close"));
    contentLayout->addWidget(closeButton, 0, Qt::AlignTop);
    connect(closeButton, &QPushButton::clicked, this, &Toast::onDismiss);

    // Size hints ignore how a wrapped message grows at the card's fixed width; ask the
    // layout for that height once the style sheet's font sizes are in place.
    ensurePolished();
    setFixedHeight(heightForWidth(kToastWidth));

    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &Toast::onDismiss);
    timer->start(durationMs);
}

void Toast::restartTimer(int durationMs)
{
    // The duration is stored even for a dismissed card, but only a live card restarts its timer.
    fullTimeMs = durationMs;
    if (!isDismissed)
        timer->start(durationMs);
}

void Toast::holdTimer()
{
    // Stops without resetting the time; a later restartTimer starts the full time over.
    timer->stop();
}

void Toast::setMessage(const QString &message)
{
    text = message;
    messageText->setText(message);
    // Height recomputed for the new text, as the constructor does.
    setFixedHeight(heightForWidth(kToastWidth));
}

void Toast::onDismiss()
{
    // A toast is removed once, whichever of timer, close and action comes first.
    if (isDismissed)
        return;
    isDismissed = true;
    timer->stop();
    emit dismissed();
}

ToastManager::ToastManager(QWidget *parent) : QWidget(parent), layout(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Starts empty, so updateSize gives it the 300x0 size and no mask.
    updateSize();
}

QList<Toast *> ToastManager::toasts() const
{
    QList<Toast *> result;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *toast = qobject_cast<Toast *>(layout->itemAt(i)->widget()))
            result.append(toast);
    }
    return result;
}

Toast *ToastManager::showToast(const QString &message, ToastType type, int durationMs, const QString &actionLabel,
                               const std::function<void()> &onAction)
{
    // Every failed refresh of an unreachable radio reports the same error again;
    // one card with a fresh timer says it without burying the window in copies.
    for (Toast *shown : toasts() + queue) {
        if (shown->type() == type && shown->message() == message) {
            if (!queue.contains(shown))
                shown->restartTimer(durationMs);
            return shown;
        }
    }

    auto *toast = new Toast(message, type, durationMs, actionLabel, onAction, this);
    connect(toast, &Toast::dismissed, this, [this, toast] { onToastDismissed(toast); });
    // Once kMaxVisible cards show, the new card is hidden and queued, and the timer its
    // constructor started is stopped at once.
    if (layout->count() >= kMaxVisible) {
        toast->holdTimer();
        toast->hide();
        queue.append(toast);
        return toast;
    }
    place(toast);
    return toast;
}

void ToastManager::updateToast(Toast *toast, const QString &message, int durationMs)
{
    toast->setMessage(message);
    // A waiting card only takes the new text: durationMs is not stored, so it starts with its
    // earlier duration when placed.
    if (queue.contains(toast))
        return;
    toast->restartTimer(durationMs);
    updateSize();
    emit geometryChanged();
}

void ToastManager::place(Toast *toast)
{
    // Appended at the bottom, so the newest card sits lowest.
    layout->addWidget(toast);
    toast->show();
    show();
    updateSize();
    emit geometryChanged();
}

void ToastManager::onToastDismissed(Toast *toast)
{
    // Hidden at once but deleted later, because this can run from inside the card's own slot.
    toast->hide();
    toast->deleteLater();
    // A waiting card leaves without changing the shown stack.
    if (queue.removeOne(toast))
        return;
    layout->removeWidget(toast);
    if (!queue.isEmpty()) {
        Toast *next = queue.takeFirst();
        // The promoted card gets its own stored duration. place already resizes and emits, so the
        // tail below is skipped.
        next->restartTimer(next->duration());
        place(next);
        return;
    }
    updateSize();
    emit geometryChanged();
}

void ToastManager::updateSize()
{
    adjustSize();
    if (width() == 0 || layout->count() == 0) {
        resize(300, 0);
        clearMask();
        return;
    }
    // The cards' own rectangles, stacked as the layout stacks them: a click in a gap or
    // margin reaches what lies beneath. Worked out here because the layout places the
    // cards only when it next runs.
    if (isWindow())
        return;
    QRegion cards;
    int top = 0;
    for (Toast *toast : toasts()) {
        // Each rectangle sits against the right edge, as the layout's right alignment places it.
        // For example, cards 60 and 80 high, spacing 8, in a 400-wide overlay give (0,0,400,60)
        // and (0,68,400,80).
        cards += QRect(width() - toast->width(), top, toast->width(), toast->height());
        top += toast->height() + layout->spacing();
    }
    setMask(cards);
}

} // namespace VelkorGUI
