/*
 * Folds stored alert events and acknowledgements into shared alerts for each host and rule. apply
 * inserts each event into its track's time-ordered list and drops exact repeats. It then rebuilds
 * the alerts of each touched track with derive and compares them with the previous alerts to
 * report what changed and what was removed. Acknowledgements are kept by alert key, apart from the
 * tracks, and are attached during derive. forgetEndedBefore prunes old alerts, their events and
 * their acknowledgements.
 */
#include "AlertLedger.h"

#include <QSet>

#include <algorithm>

namespace VelkorGUI {

namespace {

// Events are ordered by time, and events of the same second by the kind's enum value.
bool before(HistoryTime at, HistoryEventKind kind, HistoryTime otherAt, HistoryEventKind otherKind)
{
    return at != otherAt ? at < otherAt : static_cast<int>(kind) < static_cast<int>(otherKind);
}

// "unreachable: no answer" -> the reading; "unreachable (radio removed)" -> the reason.
struct EventText {
    QString value;
    QString reason;
};

// "unreachable (radio removed)" leaves " (radio removed)", and mid(2, 16 - 3) yields "radio
// removed". Any other remainder becomes the value, trimmed.
EventText textOf(AlertRule rule, const QString &text)
{
    const QString name = alertRuleName(rule);
    // If the text does not start with the rule name, all of it is parsed as the remainder.
    const QString rest = text.startsWith(name) ? text.mid(name.size()) : text;
    if (rest.startsWith(QLatin1String(": ")))
        return {rest.mid(2), {}};
    if (rest.startsWith(QLatin1String(" (")) && rest.endsWith(QLatin1Char(')')))
        return {{}, rest.mid(2, rest.size() - 3)};
    return {rest.trimmed(), {}};
}

} // namespace

std::optional<AlertRule> AlertLedger::ruleNamed(const QString &name)
{
    for (AlertRule rule : kAllAlertRules)
        if (alertRuleName(rule) == name)
            return rule;
    return std::nullopt;
}

SharedAlertsUpdate AlertLedger::apply(const AlertActivity &activity)
{
    QSet<TrackKey> touched;
    for (const StoredAlertEvent &stored : activity.events) {
        const std::optional<AlertRule> rule = ruleNamed(stored.rule);
        // Events with an unknown rule name, or of any kind other than Problem or Recovery, are
        // skipped.
        if (!rule || (stored.kind != HistoryEventKind::Problem && stored.kind != HistoryEventKind::Recovery))
            continue;
        const TrackKey key{stored.host, static_cast<int>(*rule)};
        std::vector<Event> &events = tracks[key].events;
        // Finds the first held event that does not sort before the new one, so inserting there
        // keeps the list ordered.
        const auto at = std::ranges::lower_bound(events, std::pair(stored.at, stored.kind), [](auto a, auto b) {
            return before(a.first, a.second, b.first, b.second);
        }, [](const Event &e) { return std::pair(e.at, e.kind); });
        const Event event{stored.at, stored.kind, stored.text, stored.recorder, stored.byCollector};
        // An event with the same time and kind is a repeat. If text and recorder match, it is
        // skipped and the track is not touched; otherwise it replaces the held event.
        if (at != events.end() && at->at == stored.at && at->kind == stored.kind) {
            // Read again: the store keeps one event per radio, rule, time and kind.
            if (at->text == event.text && at->recorder == event.recorder)
                continue;
            *at = event;
        } else {
            events.insert(at, event);
        }
        touched.insert(key);
    }
    for (const AlertAcknowledgement &stored : activity.acknowledgements) {
        const std::optional<AlertRule> rule = ruleNamed(stored.rule);
        if (!rule)
            continue;
        const AlertKey key{stored.host, *rule, stored.opened};
        const Acknowledgement acknowledgement{stored.by, stored.at, stored.note};
        // The contains check is needed because value() returns a default acknowledgement for a
        // missing key, and that could compare equal to a stored default.
        if (acknowledgements.value(key) == acknowledgement && acknowledgements.contains(key))
            continue;
        acknowledgements.insert(key, acknowledgement);
        const TrackKey track{stored.host, static_cast<int>(*rule)};
        // An acknowledgement for a track not held yet touches nothing. derive picks it up once the
        // track's events arrive.
        if (tracks.contains(track))
            touched.insert(track);
    }

    SharedAlertsUpdate update;
    // Alerts that are new or differ from the previous ones are reported as changed, and keys no
    // longer derived as removed.
    for (const TrackKey &key : touched) {
        Track &track = tracks[key];
        std::vector<SharedAlert> alerts = derive(key, track);
        for (const SharedAlert &alert : alerts) {
            const auto old = std::ranges::find(track.alerts, alert.key, &SharedAlert::key);
            if (old == track.alerts.end() || !(*old == alert))
                update.changed.push_back(alert);
        }
        for (const SharedAlert &old : track.alerts)
            if (std::ranges::find(alerts, old.key, &SharedAlert::key) == alerts.end())
                update.removed.push_back(old.key);
        track.alerts = std::move(alerts);
    }
    return update;
}

std::vector<SharedAlert> AlertLedger::derive(const TrackKey &key, const Track &track) const
{
    const auto rule = static_cast<AlertRule>(key.second);
    std::vector<SharedAlert> alerts;
    std::optional<SharedAlert> open;
    for (const Event &event : track.events) {
        const EventText text = textOf(rule, event.text);
        // Problems in a row form one alert keyed by the first problem's time. The latest problem
        // supplies recorder, origin and value.
        if (event.kind == HistoryEventKind::Problem) {
            if (!open) {
                open = SharedAlert{};
                open->key = AlertKey{key.first, rule, event.at};
            }
            open->recorder = event.recorder;
            open->byCollector = event.byCollector;
            open->value = text.value;
        } else if (open) {
            open->ended = event.at;
            open->recovered = text.reason.isEmpty();
            open->endText = text.reason.isEmpty() ? text.value : text.reason;
            alerts.push_back(*std::exchange(open, std::nullopt));
        }
        // A recovery without its problem belongs to an alert older than what was read.
    }
    // A problem with no later recovery stays open, with no end time.
    if (open)
        alerts.push_back(*open);
    for (SharedAlert &alert : alerts)
        if (const auto found = acknowledgements.constFind(alert.key); found != acknowledgements.cend())
            alert.acknowledgement = *found;
    return alerts;
}

void AlertLedger::forgetEndedBefore(HistoryTime when)
{
    for (auto it = tracks.begin(); it != tracks.end();) {
        Track &track = *it;
        // Alerts are ordered by opening. The leading run that ended before `when` is dropped,
        // stopping at the first alert still open or ended at or after `when`.
        auto kept = std::ranges::find_if(track.alerts, [when](const SharedAlert &a) { return !a.ended || *a.ended >= when; });
        for (auto gone = track.alerts.begin(); gone != kept; ++gone)
            acknowledgements.remove(gone->key);
        track.alerts.erase(track.alerts.begin(), kept);
        // What came before the first alert kept only mattered to those forgotten.
        const HistoryTime keepFrom = track.alerts.empty() ? when : track.alerts.front().key.opened;
        std::erase_if(track.events, [keepFrom](const Event &e) { return e.at < keepFrom; });
        it = track.events.empty() && track.alerts.empty() ? tracks.erase(it) : std::next(it);
    }
    // Acknowledgements of alerts that ended before anything this ledger holds.
    acknowledgements.removeIf([this, when](const std::pair<const AlertKey &, Acknowledgement &> &entry) {
        // Drops acknowledgements older than `when` whose alert the ledger no longer holds.
        return entry.second.at < when && !find(entry.first);
    });
}

const SharedAlert *AlertLedger::find(const AlertKey &key) const
{
    const auto track = tracks.constFind(TrackKey{key.host, static_cast<int>(key.rule)});
    if (track == tracks.cend())
        return nullptr;
    const auto found = std::ranges::find(track->alerts, key, &SharedAlert::key);
    return found == track->alerts.end() ? nullptr : &*found;
}

} // namespace VelkorGUI
