#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class QWidget;

namespace VelkorGUI {

// "N unit ago" for the whole seconds from `time` to now; a time in the future gives a negative count.
QString getTimeToAsString(const QDateTime &time);

// Calls `tick` once a second, but only while `owner` is on screen and armed: an age text
// that nobody can see costs nothing, and showing the owner again refreshes it at once.
class AgeTicker : public QObject {
    Q_OBJECT

public:
    AgeTicker(QWidget *owner, std::function<void()> tick);

    // Armed once there is a received time to age; unarmed tickers never wake up.
    void arm();
    bool isRunning() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *owner;
    QTimer *timer;
    std::function<void()> tick;
    bool armed = false;
};

} // namespace VelkorGUI
