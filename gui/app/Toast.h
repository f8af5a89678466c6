#pragma once

#include "ToastType.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace VelkorGUI {

// One notification card: accent strip, glyph, message, optional action link and
// a close button. Dismisses itself when its timer runs out.
class Toast : public QWidget {
    Q_OBJECT

public:
    Toast(const QString &message, ToastType type, int durationMs, const QString &actionLabel,
          const std::function<void()> &onAction, QWidget *parent = nullptr);

    QString message() const { return text; }
    ToastType type() const { return kind; }
    int duration() const { return fullTimeMs; }
    // Gives the toast its full time again, as if it had just been shown.
    void restartTimer(int durationMs);
    // Keeps the toast from leaving while it waits for a place on screen.
    void holdTimer();
    // New text in the same card; the card takes the height the text needs.
    void setMessage(const QString &message);

signals:
    void dismissed();

public slots:
    void onDismiss();

private:
    QTimer *timer;
    QLabel *messageText = nullptr;
    QString text;
    ToastType kind;
    int fullTimeMs;
    bool isDismissed = false;
};

// Transparent overlay stacking the toasts bottom-right, newest lowest. The owner
// re-positions it on every geometryChanged(). At most kMaxVisible cards show at once;
// later ones wait, their time not running, until a card leaves. Only the cards take
// mouse clicks: the overlay's gaps and margins belong to the widgets beneath.
class ToastManager : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxVisible = 3;

    explicit ToastManager(QWidget *parent = nullptr);

    // The toasts still showing, top to bottom.
    QList<Toast *> toasts() const;
    // The toasts waiting for a place, in the order they will appear.
    QList<Toast *> waiting() const { return queue; }
    // Rewrites a shown or waiting toast and gives it its full time again.
    void updateToast(Toast *toast, const QString &message, int durationMs);

signals:
    void geometryChanged();

public slots:
    // The toast now showing or waiting for this message (an equal one already there is reused).
    VelkorGUI::Toast *showToast(const QString &message, VelkorGUI::ToastType type = VelkorGUI::ToastType::Warning,
                                int durationMs = 5000, const QString &actionLabel = QString(),
                                const std::function<void()> &onAction = {});

private:
    void onToastDismissed(Toast *toast);
    void place(Toast *toast);
    void updateSize();

    QVBoxLayout *layout;
    QList<Toast *> queue;
};

} // namespace VelkorGUI
