#include "FleetShares.h"

#include <algorithm>
#include <limits>

namespace VelkorGUI {

namespace {

// FNV-1a over the UTF-8 bytes, then a 64-bit finaliser (splitmix64) so that ids and hosts
// that differ in one character still spread evenly. Never Qt's seeded qHash.
quint64 mixed(const QByteArray &bytes)
{
    quint64 h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

} // namespace

quint64 FleetShares::weight(const QString &collector, const QString &host)
{
    // The zero byte keeps ("ab", "c") apart from ("a", "bc").
    return mixed(collector.toUtf8() + '\0' + host.toUtf8());
}

QString FleetShares::ownerOf(const QString &host, const QStringList &live)
{
    QString owner;
    quint64 best = 0;
    for (const QString &collector : live) {
        const quint64 w = weight(collector, host);
        // Equal weights are all but impossible; the smaller id wins so all agree all the same.
        if (owner.isEmpty() || w > best || (w == best && collector < owner)) {
            owner = collector;
            best = w;
        }
    }
    return owner;
}

FleetShares::FleetShares(QString self, const QStringList &hosts, qint64 handoverMs)
    : self(std::move(self)), hosts(hosts), handoverMs(handoverMs)
{
}

FleetShares::Change FleetShares::update(const QStringList &live, qint64 nowMs)
{
    // Before the first read, or after standing down, whoever else is live may poll anything.
    QStringList before = lastLive.value_or(live);
    if (!lastLive)
        before.removeAll(self);
    Change change;
    for (const QString &host : hosts) {
        if (ownerOf(host, live) != self) {
            waiting.remove(host);
            if (polling.remove(host))
                change.drop << host;
            continue;
        }
        if (polling.contains(host))
            continue;
        auto wait = waiting.find(host);
        if (wait == waiting.end()) {
            const QString previous = ownerOf(host, before);
            if (!previous.isEmpty() && previous != self && live.contains(previous))
                wait = waiting.insert(host, Wait{nowMs + handoverMs, previous});
        }
        // Taken once the time is up or the one it waits for is gone.
        if (wait != waiting.end()) {
            if (wait->dueMs > nowMs && live.contains(wait->holder))
                continue;
            waiting.erase(wait);
        }
        polling.insert(host);
        change.take << host;
    }
    lastLive = live;
    return change;
}

QStringList FleetShares::standDown()
{
    QStringList dropped(polling.cbegin(), polling.cend());
    dropped.sort();
    polling.clear();
    waiting.clear();
    lastLive.reset();
    return dropped;
}

std::optional<qint64> FleetShares::nextDue() const
{
    if (waiting.isEmpty())
        return std::nullopt;
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Wait &wait : waiting)
        first = std::min(first, wait.dueMs);
    return first;
}

bool FleetShares::alone() const
{
    return lastLive && *lastLive == QStringList{self};
}

} // namespace VelkorGUI
