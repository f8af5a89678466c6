/*
 * Keeps three views keyed by alert: this window's own evaluation, the shared database's alerts,
 * and `displayed`, which `refresh` recomputes from the other two so that `shown`, `hidden` and the
 * open count follow every change. `ownOpen` and `sharedOpen` map each host-and-rule track to its
 * open alert. An own open alert shows only while its track has no shared open alert and its host
 * no covering collector. `reconsiderOwn` reapplies that rule whenever shared alerts or coverage
 * change. Ended alerts are pruned by age and count, and `tell` turns changes into notices at most
 * once each.
 */
#include "AlertBoard.h"

#include "SharedAlerts.h"

namespace VelkorGUI {

AlertBoard::AlertBoard(QObject *parent) : QObject(parent)
{
    registerSharedAlertTypes();
    // Registered so the type can travel through queued signal connections.
    qRegisterMetaType<BoardAlert>();
}

const BoardAlert *AlertBoard::find(const AlertKey &key) const
{
    const auto found = displayed.constFind(key);
    // The pointer stays valid only until `displayed` next changes.
    return found == displayed.cend() ? nullptr : &*found;
}

void AlertBoard::attach(SharedAlerts *next)
{
    if (source.data() == next)
        return;
    // Every connection from the old source to this board is cut, so its late signals cannot reach
    // it.
    if (source)
        disconnect(source, nullptr, this, nullptr);
    source = next;
    // What the previous database said goes: another one may say otherwise.
    const QList<AlertKey> dropped = shared.keys();
    shared.clear();
    sharedOpen.clear();
    coverage.clear();
    for (const AlertKey &key : dropped) {
        if (auto mine = own.find(key); mine != own.end())
            mine->visible = true;
        refresh(key);
    }
    // Open own alerts are judged again now that no shared alert or coverage hides them.
    for (const AlertKey &key : ownOpen)
        reconsiderOwn(trackOf(key));
    if (!next)
        return;
    // Queued from the shared-alerts thread through `next`, which runs on this (GUI) thread.
    connect(next, &SharedAlerts::alertsChanged, this, &AlertBoard::applyShared);
    connect(next, &SharedAlerts::coverageChanged, this, &AlertBoard::applyCoverage);
    connect(next, &SharedAlerts::acknowledged, this, [this](const AlertKey &key, const QString &error) {
        if (!error.isEmpty())
            emit acknowledgeFailed(key, error);
    });
}

void AlertBoard::acknowledge(const AlertKey &key, const QString &by, const QString &note)
{
    // Only keys held in `shared` can be acknowledged; the failure is reported through the same
    // signal as a store failure.
    if (!source || !shared.contains(key)) {
        emit acknowledgeFailed(key, tr("only alerts in the shared database can be acknowledged"));
        return;
    }
    source->acknowledge(key, by, note);
}

bool AlertBoard::ownVisible(const Own &entry) const
{
    // Detached, every own alert shows.
    if (!attached())
        return true;
    const AlertKey &key = entry.alert.key;
    // The shared copy of the same key always wins.
    if (shared.contains(key))
        return false;
    if (!entry.alert.open())
        return entry.visible; // an ended alert stays where it was shown
    // A collector watches the radio: its alerts are the ones that count.
    return !sharedOpen.contains(trackOf(key)) && coverage.value(key.host).isEmpty();
}

void AlertBoard::reconsiderOwn(const Track &track)
{
    // Only open own alerts are reconsidered; ended ones keep the decision they ended with.
    const auto key = ownOpen.constFind(track);
    if (key == ownOpen.cend())
        return;
    Own &entry = own[*key];
    entry.visible = ownVisible(entry);
    refresh(*key);
}

void AlertBoard::refresh(const AlertKey &key)
{
    // Shared beats own. An own alert counts only while it is visible.
    std::optional<BoardAlert> now;
    if (const auto found = shared.constFind(key); found != shared.cend())
        now = *found;
    else if (const auto mine = own.constFind(key); mine != own.cend() && mine->visible)
        now = mine->alert;
    const auto before = displayed.find(key);
    const bool wasOpen = before != displayed.end() && before->open();
    if (!now) {
        if (before == displayed.end())
            return;
        displayed.erase(before);
        emit hidden(key);
    } else {
        // An unchanged alert emits nothing.
        if (before != displayed.end() && *before == *now)
            return;
        displayed.insert(key, *now);
        emit shown(*now);
    }
    const bool isOpen = now && now->open();
    // The count moves only when openness flips, for example -1 when an open alert is hidden or
    // ends.
    if (wasOpen != isOpen) {
        open += isOpen ? 1 : -1;
        emit openCountChanged(open);
    }
}

void AlertBoard::applyOwn(const AlertChange &change)
{
    const HistoryTime at = change.at.toSecsSinceEpoch();
    latest = std::max(latest, at);
    const Track track{change.host, static_cast<int>(change.rule)};
    if (change.kind == AlertChangeKind::Problem) {
        // The key's opening is the problem's own time in seconds, and `since` is kept from the
        // change.
        const AlertKey key{change.host, change.rule, at};
        Own &entry = own[key];
        entry.alert = BoardAlert{key, change.since, change.value, {}, false, {}, {}, false, {}};
        ownOpen.insert(track, key);
        entry.visible = ownVisible(entry);
        refresh(key);
        if (entry.visible)
            tell(entry.alert, AlertChangeKind::Problem);
    } else {
        const auto found = ownOpen.find(track);
        // An end with no open own alert on its track is ignored.
        if (found == ownOpen.end())
            return;
        const AlertKey key = *found;
        ownOpen.erase(found);
        Own &entry = own[key];
        entry.alert.ended = at;
        entry.alert.recovered = change.kind == AlertChangeKind::Recovery;
        // A recovery keeps its reading, and a close keeps its reason.
        entry.alert.endText = entry.alert.recovered ? change.value : change.reason;
        entry.visible = ownVisible(entry);
        refresh(key);
        noteEnded(key, at);
        // Only a recovery is told; a close raises no notice.
        if (entry.visible && entry.alert.recovered)
            tell(entry.alert, AlertChangeKind::Recovery);
    }
    prune();
}

void AlertBoard::applyShared(const SharedAlertsUpdate &update)
{
    // Updates queued before a detach can still arrive afterwards.
    if (!attached())
        return; // an answer of a database this window has let go since
    for (const AlertKey &key : update.removed) {
        if (!shared.remove(key))
            continue;
        // The track is freed only if it still points at this key, since a newer opening may hold
        // it.
        if (sharedOpen.value(trackOf(key)) == key)
            sharedOpen.remove(trackOf(key));
        refresh(key);
        reconsiderOwn(trackOf(key));
    }
    for (const SharedAlert &alert : update.changed) {
        const AlertKey &key = alert.key;
        const Track track = trackOf(key);
        const auto before = shared.constFind(key);
        const bool existed = before != shared.cend();
        const bool wasOpen = existed && before->open();
        // A shared alert's `since` is its opening, read as UTC seconds.
        BoardAlert entry{key,         QDateTime::fromSecsSinceEpoch(key.opened, Qt::UTC),
                         alert.value, alert.ended,
                         alert.recovered, alert.endText,
                         alert.recorder,  true,
                         alert.acknowledgement};
        if (auto mine = own.find(key); mine != own.end()) {
            // The same alert this window raised: its own first sighting is the better "since".
            entry.since = mine->alert.since;
            // Once the database holds it, the own copy stays hidden, even after it ends.
            mine->visible = false;
        }
        shared.insert(key, entry);
        if (entry.open())
            sharedOpen.insert(track, key);
        else if (sharedOpen.value(track) == key)
            sharedOpen.remove(track);
        refresh(key);
        reconsiderOwn(track);
        // The history ages against the newest end or opening seen.
        latest = std::max(latest, entry.ended.value_or(key.opened));
        // Noted only by the update that ends it, so repeats of an ended alert do not pile up
        // entries.
        if (entry.ended && (!existed || wasOpen))
            noteEnded(key, *entry.ended);
        // The first snapshot sets state but raises no notices.
        if (update.initial)
            continue; // already old news when this window attached
        // A problem is told only for a newly seen open alert, and a recovery only the first time
        // it is seen ended and recovered.
        if (entry.open() && !existed)
            tell(entry, AlertChangeKind::Problem);
        else if (!entry.open() && entry.recovered && (!existed || wasOpen))
            tell(entry, AlertChangeKind::Recovery);
    }
    prune();
}

void AlertBoard::applyCoverage(const CollectorCoverage &changed)
{
    if (!attached())
        return;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // An empty collector name means no collector covers the host any more.
        if (it.value().isEmpty())
            coverage.remove(it.key());
        else
            coverage.insert(it.key(), it.value());
        // Coverage is per host, so each rule's track on that host is judged again.
        for (AlertRule rule : kAllAlertRules)
            reconsiderOwn({it.key(), static_cast<int>(rule)});
    }
}

bool AlertBoard::acknowledged(const AlertKey &key) const
{
    const auto found = shared.constFind(key);
    return found != shared.cend() && found->acknowledgement;
}

void AlertBoard::tell(const BoardAlert &alert, AlertChangeKind kind)
{
    if (acknowledged(alert.key))
        return; // someone is on it
    // Per-key bits: 1 means the problem was told, 2 means the end was told. For example, a Problem
    // sets 1, the Recovery is then allowed and sets 3, and a repeat Recovery is refused.
    quint8 &flags = told[alert.key];
    const quint8 flag = kind == AlertChangeKind::Problem ? ToldProblem : ToldEnd;
    // The end of an alert whose opening was never told is no news either.
    if ((flags & flag) || (kind != AlertChangeKind::Problem && !(flags & ToldProblem)))
        return;
    flags |= flag;
    const bool problem = kind == AlertChangeKind::Problem;
    // A problem is dated at its opening, and an end at its end time.
    const HistoryTime at = problem ? alert.key.opened : alert.ended.value_or(alert.key.opened);
    emit notice(AlertChange{alert.key.host, alert.key.rule, kind, problem ? alert.value : alert.endText, alert.since,
                            QDateTime::fromSecsSinceEpoch(at, Qt::UTC), QString()});
}

void AlertBoard::noteEnded(const AlertKey &key, HistoryTime ended)
{
    // A multimap, because several alerts can end in the same second.
    endedOrder.emplace(ended, key);
}

void AlertBoard::prune()
{
    // The oldest entries go while they are older than a day or the multimap holds more than 500.
    // For example, with `latest` 100000 the horizon is 13600, so an end at 13000 goes.
    const HistoryTime horizon = latest - kHistorySecs;
    while (!endedOrder.empty()) {
        const auto oldest = endedOrder.begin();
        if (oldest->first >= horizon && endedOrder.size() <= static_cast<std::size_t>(kMaxHistory))
            break;
        const AlertKey key = oldest->second;
        endedOrder.erase(oldest);
        // Only what is still ended goes: a late event may have opened it again.
        bool gone = false;
        if (const auto mine = own.find(key); mine != own.end() && mine->alert.ended) {
            own.erase(mine);
            gone = true;
        }
        if (const auto theirs = shared.find(key); theirs != shared.end() && theirs->ended) {
            shared.erase(theirs);
            gone = true;
        }
        // Clearing the told flags and refreshing hides the alert.
        if (gone) {
            told.remove(key);
            refresh(key);
        }
    }
}

} // namespace VelkorGUI
