/*
 * Turns per-radio readings into alert state for each host and rule. Readings come from the observe
 * methods or from onRadioInfoUpdated, and each becomes Bad, Between or Good before evaluate
 * applies it. A rule's track is pending while badSince or goodSince is set, and it opens or
 * recovers once the monotonic clock shows the state has lasted the rule's duration. The wall clock
 * is used only for the times an alert shows. report keeps the open count, logs one line and emits
 * the signals. setRules and forget close open alerts as Closed.
 */
#include "AlertEvaluator.h"

#include "AlertLog.h"

#include <UpdatePayload.h>

#include <QDeadlineTimer>
#include <QDebug>

#include <algorithm>
#include <chrono>

namespace VelkorGUI {

namespace {

// Radio error texts come from outside; a log line or a toast needs only so much of one.
constexpr int kMaxValueChars = 200;

// The rule's enum value is used directly as the index into RadioTracks, an array sized by
// kAllAlertRules.
std::size_t slot(AlertRule rule)
{
    return static_cast<std::size_t>(rule);
}

// With a 60 s duration, a condition first seen at 1000 ms has lasted at 61000 ms. A zero duration
// holds at once, so a single Bad reading opens the alert.
bool lasted(qint64 fromMs, qint64 toMs, std::chrono::seconds duration)
{
    return toMs - fromMs >= std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

const char *kindText(AlertChangeKind kind)
{
    switch (kind) {
    case AlertChangeKind::Problem:
        return "PROBLEM";
    case AlertChangeKind::Recovery:
        return "RECOVERY";
    case AlertChangeKind::Closed:
        return "CLOSED";
    }
    return "";
}

} // namespace

AlertEvaluator::AlertEvaluator(const AlertRules &rules, Clock clock, QObject *parent)
    : QObject(parent), current(rules), clock(std::move(clock))
{
    // Registering the type lets AlertChange travel as a signal argument across queued connections.
    qRegisterMetaType<AlertChange>();
    if (!this->clock)
        this->clock = [] { return QDateTime::currentDateTimeUtc(); };
    // An empty function installs the default monotonic clock.
    setElapsedClock({});
}

void AlertEvaluator::setElapsedClock(ElapsedClock clock)
{
    // The default reads the monotonic clock in milliseconds, so a wall clock that is set back or
    // ahead changes no duration.
    elapsed = clock ? std::move(clock) : [] { return QDeadlineTimer::current().deadline(); };
}

bool AlertEvaluator::isOpen(const QString &host, AlertRule rule) const
{
    const auto found = radios.constFind(host);
    return found != radios.cend() && (*found)[slot(rule)].open;
}

bool AlertEvaluator::idle(const RadioTracks &tracks)
{
    // True when no rule is open or pending, which is when the radio's entry can be dropped.
    return std::ranges::all_of(tracks, [](const Track &t) { return !t.open && !t.badSince && !t.goodSince; });
}

void AlertEvaluator::setRules(const AlertRules &rules)
{
    // The new rules take effect before the loop, and the old ones are kept to find rules that went
    // from on to off.
    const AlertRules previous = std::exchange(current, rules);
    for (AlertRule rule : kAllAlertRules) {
        if (!previous.enabled(rule) || rules.enabled(rule))
            continue;
        // A rule switched off is rare and user-made; only the radios with an entry are visited.
        for (auto it = radios.begin(); it != radios.end();) {
            Track &track = (*it)[slot(rule)];
            if (track.open) {
                track.open = false;
                // A Closed report lowers the open count, just as a recovery does.
                report(AlertChange{it.key(), rule, AlertChangeKind::Closed, QString(), track.openedSince, clock(),
                                   QStringLiteral("rule switched off")});
            }
            // Resetting the track also drops a pending bad or good start, so switching the rule
            // back on starts from nothing.
            track = Track{};
            it = idle(*it) ? radios.erase(it) : std::next(it);
        }
    }
}

void AlertEvaluator::observeWeakestSnr(const QString &host, int snrDb)
{
    // The Between band lies from the threshold up to the threshold plus the hysteresis. A Between
    // reading clears the pending start in both directions, so it neither brings an alert nearer to
    // opening nor counts toward recovery.
    const Reading reading = snrDb < current.weakSignalBelowDb                                ? Reading::Bad
                            : snrDb >= current.weakSignalBelowDb + AlertRules::kSnrHysteresisDb ? Reading::Good
                                                                                                 : Reading::Between;
    evaluate(host, AlertRule::WeakSignal, reading, QStringLiteral("%1 dB").arg(snrDb));
}

void AlertEvaluator::observeReachable(const QString &host, bool reachable, const QString &detail)
{
    QString value = detail.isEmpty() ? (reachable ? QStringLiteral("answers") : QStringLiteral("no answer")) : detail;
    // Long error texts are cut to 200 characters plus an ellipsis.
    if (value.size() > kMaxValueChars)
        value = value.left(kMaxValueChars) + QChar(0x2026);
    evaluate(host, AlertRule::Unreachable, reachable ? Reading::Good : Reading::Bad, value);
}

void AlertEvaluator::observeStations(const QString &host, int count)
{
    // Station counts have no Between band: any count below the minimum is Bad.
    evaluate(host, AlertRule::FewStations, count < current.stationsAtLeast ? Reading::Bad : Reading::Good,
             count == 1 ? QStringLiteral("1 station") : QStringLiteral("%1 stations").arg(count));
}

void AlertEvaluator::evaluate(const QString &host, AlertRule rule, Reading reading, const QString &value)
{
    if (!current.enabled(rule))
        return;
    auto found = radios.find(host);
    if (found == radios.end()) {
        // A radio in good health costs nothing to keep.
        if (reading != Reading::Bad)
            return;
        found = radios.insert(host, RadioTracks{});
    }
    Track &track = (*found)[slot(rule)];
    const QDateTime now = clock();
    const qint64 nowMs = elapsed();
    const std::chrono::seconds duration = current.duration(rule);

    if (!track.open) {
        if (reading != Reading::Bad) {
            track.badSince.reset();
        } else {
            // The first Bad reading starts the clock. Later Bad readings keep the original start.
            if (!track.badSince) {
                track.badSince = nowMs;
                track.badSinceShown = now;
            }
            // Example: with a 120 s duration, Bad readings at 0 s and 130 s open the alert at the
            // second reading. A Good or Between reading in between would have cleared badSince and
            // restarted the wait.
            if (lasted(*track.badSince, nowMs, duration)) {
                track.open = true;
                // The alert's "since" is when the condition was first seen, not when the alert
                // opened.
                track.openedSince = track.badSinceShown;
                track.badSince.reset();
                track.goodSince.reset();
                report(AlertChange{host, rule, AlertChangeKind::Problem, value, track.openedSince, now, QString()});
            }
        }
    } else {
        // Any reading that is not Good restarts the wait for recovery.
        if (reading != Reading::Good) {
            track.goodSince.reset();
        } else {
            if (!track.goodSince)
                track.goodSince = nowMs;
            if (lasted(*track.goodSince, nowMs, duration)) {
                track.open = false;
                track.goodSince.reset();
                // The recovery keeps openedSince, so it reports when the problem first began.
                report(AlertChange{host, rule, AlertChangeKind::Recovery, value, track.openedSince, now, QString()});
            }
        }
    }
    // An entry is kept while any rule is open or pending. For example, a first Bad reading under a
    // nonzero duration leaves it pending.
    if (idle(*found))
        radios.erase(found);
}

void AlertEvaluator::forget(const QString &host, const QString &reason)
{
    const auto found = radios.find(host);
    if (found == radios.end())
        return;
    // The entry is copied and erased before the reports go out, so handlers of changed already
    // find isOpen false for this radio.
    const RadioTracks tracks = *found;
    radios.erase(found);
    for (AlertRule rule : kAllAlertRules) {
        const Track &track = tracks[slot(rule)];
        if (track.open)
            report(AlertChange{host, rule, AlertChangeKind::Closed, QString(), track.openedSince, clock(), reason});
    }
}

void AlertEvaluator::report(AlertChange change)
{
    const int before = open;
    // A Problem adds one to the count, and a Recovery or Closed takes one away.
    open += change.kind == AlertChangeKind::Problem ? 1 : -1;
    // Quoted by the stream, so control characters in a radio's text cannot forge a line.
    if (change.kind == AlertChangeKind::Closed)
        qCInfo(lcAlerts) << kindText(change.kind) << change.host << alertRuleName(change.rule) << change.reason;
    else
        qCInfo(lcAlerts) << kindText(change.kind) << change.host << alertRuleName(change.rule) << change.value;
    // changed is emitted first and openCountChanged after it.
    emit changed(change);
    if (open != before)
        emit openCountChanged(open);
}

void AlertEvaluator::onRadioInfoUpdated(const QString &host, RequestType type, const QVariantResult &update)
{
    switch (type) {
    case RequestType::CONNECTION:
        // A failed connection request counts as unreachable and shows the error message.
        if (!update) {
            observeReachable(host, false, QString::fromStdString(update.error().message));
        } else if (const auto status = updatePayload<RequestType::CONNECTION>(*update)) {
            // A connection still in progress gives no reading. Any other status except success
            // counts as unreachable.
            if (*status != Status::IN_PROGRESS)
                observeReachable(host, *status == Status::SUCCESS);
        }
        return;
    case RequestType::ASSOCIATION_GET:
        if (!update)
            return;
        if (const auto stations = updatePayload<RequestType::ASSOCIATION_GET>(*update)) {
            if (!stations->empty()) {
                // The weakest station decides the signal reading. For example, signal -60 and
                // noise -95 give 35 dB, and the lowest such value is observed.
                int weakest = stations->front().signal - stations->front().noise;
                for (const Velkor::Association &station : *stations)
                    weakest = std::min(weakest, station.signal - station.noise);
                observeWeakestSnr(host, weakest);
            }
            // An empty list skips the signal reading but still counts 0 stations, which is Bad
            // whenever the minimum is above 0.
            observeStations(host, static_cast<int>(stations->size()));
        }
        return;
    case RequestType::STATE_SET:
        if (!update)
            return;
        // The refresh leaves a passive radio alone, so nothing would ever close its alerts.
        if (updatePayload<RequestType::STATE_SET>(*update) == DeviceState::PASSIVE)
            forget(host, QStringLiteral("radio passive"));
        return;
    default:
        return;
    }
}

void AlertEvaluator::onRadioRemoved(const QString &host, const VoidResult &result)
{
    // Only a removal that succeeded forgets the radio.
    if (result)
        forget(host, QStringLiteral("radio removed"));
}

} // namespace VelkorGUI
