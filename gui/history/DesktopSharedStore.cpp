/*
 * Wraps a PostgresHistoryStore opened in the desktop role, so that this desktop records only the
 * radios no collector has recorded lately. Each append finds the batch's latest time, refreshes
 * the cached set of covered hosts when that time lies far enough from the last query, and drops
 * the samples and events of covered hosts. Reads, thinning, checks and recent SNR pass straight
 * through. Removing a radio leaves the shared rows in place.
 */
#include "DesktopSharedStore.h"

#include "HistoryLog.h"

#include <QSysInfo>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace VelkorGUI {

DesktopSharedStore::DesktopSharedStore(std::unique_ptr<PostgresHistoryStore> store, qint64 refreshSeconds)
    : store(std::move(store)), refreshSeconds(refreshSeconds)
{
}

// The returned function opens the connection only when called. An open error is passed on as the
// error string.
HistoryStoreFactory DesktopSharedStore::factory(const PostgresTarget &target, const QString &recorder,
                                                qint64 refreshSeconds)
{
    return [target, recorder, refreshSeconds]() -> std::expected<std::unique_ptr<HistoryStore>, QString> {
        auto opened = PostgresHistoryStore::open(target, recorder, PostgresHistoryStore::Role::Desktop);
        if (!opened)
            return std::unexpected(opened.error());
        return std::make_unique<DesktopSharedStore>(std::move(*opened), refreshSeconds);
    };
}

// Uses the first non-empty variable among USER, LOGNAME and USERNAME, otherwise "desktop",
// followed by '@' and the machine's host name, as in "desktop@<host>".
QString DesktopSharedStore::recorderName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = QStringLiteral("desktop");
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

std::expected<void, QString> DesktopSharedStore::refreshCoverage(HistoryTime at)
{
    // Uses the absolute difference, so a batch older than the last query also reuses the cache
    // when it falls within kCoverageRefreshSeconds.
    if (coverageAt && std::abs(at - *coverageAt) < kCoverageRefreshSeconds)
        return {};
    // A radio counts as covered if the store reports it covered within two refresh periods before
    // `at`. With refreshSeconds 30, that is the 60 seconds before it.
    auto now = store->radiosCoveredSince(at - 2 * refreshSeconds);
    // On failure, neither the set nor coverageAt changes, so the next append queries again.
    if (!now)
        return std::unexpected(now.error());
    if (*now != covered)
        qCInfo(lcHistory) << now->size() << "radios recorded by collectors; this desktop records"
                          << (now->isEmpty() ? "every radio" : "the others");
    covered = std::move(*now);
    coverageAt = at;
    return {};
}

std::expected<void, QString> DesktopSharedStore::append(const HistoryBatch &batch)
{
    // An empty batch returns before a coverage query is made.
    if (batch.empty())
        return {};
    // Judged at the batch's own time, so a batch that waited out an outage is compared
    // with what the collectors took meanwhile.
    HistoryTime at = std::numeric_limits<HistoryTime>::min();
    for (const LinkSample &s : batch.samples)
        at = std::max(at, s.at);
    for (const HistoryEvent &e : batch.events)
        at = std::max(at, e.at);
    if (auto known = refreshCoverage(at); !known)
        return known;
    // With no covered radio, the batch goes to the store whole.
    if (covered.isEmpty())
        return store->append(batch);
    // A covered radio's frequency changes and alerts are the collector's to record too.
    HistoryBatch mine;
    std::ranges::copy_if(batch.samples, std::back_inserter(mine.samples),
                         [this](const LinkSample &s) { return !covered.contains(s.host); });
    std::ranges::copy_if(batch.events, std::back_inserter(mine.events),
                         [this](const HistoryEvent &e) { return !covered.contains(e.host); });
    // When every entry belonged to a covered radio, nothing is written and the append succeeds.
    return mine.empty() ? std::expected<void, QString>{} : store->append(mine);
}

std::expected<HistorySeries, QString> DesktopSharedStore::read(const QString &host, HistoryTime from, HistoryTime to)
{
    return store->read(host, from, to);
}

std::expected<HistorySeries, QString> DesktopSharedStore::readAll(const QString &host)
{
    return store->readAll(host);
}

std::expected<ThinningResult, QString> DesktopSharedStore::thin(HistoryTime now)
{
    return store->thin(now);
}

// Deletes nothing and only logs the reason.
std::expected<void, QString> DesktopSharedStore::removeRadio(const QString &host)
{
    qCInfo(lcHistory).noquote() << "The shared history of" << host << "stays: other recorders may keep it";
    return {};
}

std::expected<void, QString> DesktopSharedStore::check()
{
    return store->check();
}

std::expected<SnrTrails, QString> DesktopSharedStore::recentSnr(HistoryTime since)
{
    return store->recentSnr(since);
}

} // namespace VelkorGUI
