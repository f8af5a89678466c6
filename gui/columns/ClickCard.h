#pragma once

#include <QFrame>

// A bordered card that behaves like a button: pressed look while held, clicked() on a
// left-button release inside it.
class ClickCard : public QFrame {
    Q_OBJECT

public:
    explicit ClickCard(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Enter or Space, as a button takes them.
    void keyPressEvent(QKeyEvent *event) override;
};
