#pragma once

#include "ToastType.h"

#include <QWidget>

#include <functional>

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
    // Gives the toast its full time again, as if it had just been shown.
    void restartTimer(int durationMs);

signals:
    void dismissed();

public slots:
    void onDismiss();

private:
    QTimer *timer;
    QString text;
    ToastType kind;
    bool isDismissed = false;
};

// Transparent overlay stacking the toasts bottom-right, newest lowest. The owner
// re-positions it on every geometryChanged().
class ToastManager : public QWidget {
    Q_OBJECT

public:
    explicit ToastManager(QWidget *parent = nullptr);

    // The toasts still showing, top to bottom.
    QList<Toast *> toasts() const;

signals:
    void geometryChanged();

public slots:
    void showToast(const QString &message, VelkorGUI::ToastType type = VelkorGUI::ToastType::Warning,
                   int durationMs = 5000, const QString &actionLabel = QString(),
                   const std::function<void()> &onAction = {});

private:
    void onToastDismissed(Toast *toast);
    void updateSize();

    QVBoxLayout *layout;
};

} // namespace VelkorGUI
