#include "AgeText.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace VelkorGUI {

namespace {

struct AgeUnit {
    qint64 seconds;  // length of one unit
    qint64 pluralAt; // from this many seconds the plural is used
    const char *singular;
    const char *plural;
};

// The average Gregorian month, so that twelve months make a year of 365.2425 days.
constexpr qint64 monthSeconds = 2'629'746;

} // namespace

QString getTimeToAsString(const QDateTime &time)
{
    const qint64 s = time.secsTo(QDateTime::currentDateTime());
    AgeUnit unit{1, 2, "sec", "secs"};
    if (s >= monthSeconds)
        unit = {monthSeconds, 2 * monthSeconds, "month", "months"};
    else if (s >= 86'400)
        unit = {86'400, 172'800, "day", "days"};
    else if (s >= 3'600)
        unit = {3'600, 7'200, "hr", "hrs"};
    else if (s >= 60)
        unit = {60, 120, "min", "mins"};
    // Singular or plural follows the seconds, not the count: 119 s is "1 min", 120 s "2 mins".
    return QStringLiteral("%1 %2 ago")
        .arg(s / unit.seconds)
        .arg(QLatin1String(s < unit.pluralAt ? unit.singular : unit.plural));
}

AgeTicker::AgeTicker(QWidget *owner, std::function<void()> tick)
    : QObject(owner), owner(owner), timer(new QTimer(this)), tick(std::move(tick))
{
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] { this->tick(); });
    owner->installEventFilter(this);
}

void AgeTicker::arm()
{
    armed = true;
    follow();
}

bool AgeTicker::isRunning() const
{
    return timer->isActive();
}

bool AgeTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == owner && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (event->type() == QEvent::Show && armed)
            tick();
        follow();
    }
    return QObject::eventFilter(watched, event);
}

void AgeTicker::follow()
{
    const bool wanted = armed && owner->isVisible();
    if (wanted && !timer->isActive())
        timer->start();
    else if (!wanted && timer->isActive())
        timer->stop();
}

} // namespace VelkorGUI
