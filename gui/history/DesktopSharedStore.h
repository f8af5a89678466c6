#pragma once

#include "HistoryWriter.h"
#include "PostgresHistoryStore.h"

#include <optional>

namespace VelkorGUI {

// The shared history as a desktop uses it. The desktop records only the radios no collector
// covers (none sampled by a collector within the last two refresh cycles): a collector's
// samples of the same radio would make every moment twice. The coverage is asked on the
// history thread at most every few seconds of sample time. Removing a radio from this
// desktop's library leaves the shared history alone: it is not this desktop's alone.
// Everything else as the PostgreSQL store does it; one owner thread, like it.
class DesktopSharedStore : public HistoryStore {
public:
    static constexpr qint64 kCoverageRefreshSeconds = 5;

    DesktopSharedStore(std::unique_ptr<PostgresHistoryStore> store, qint64 refreshSeconds);

    // Opens the shared store as this desktop (recorder `recorder`, role Desktop) on the
    // thread that calls the factory.
    static HistoryStoreFactory factory(const PostgresTarget &target, const QString &recorder,
                                       qint64 refreshSeconds = 15);
    // "user@host": how this desktop is named among the recorders.
    static QString recorderName();

    std::expected<void, QString> append(const HistoryBatch &batch) override;
    std::expected<HistorySeries, QString> read(const QString &host, HistoryTime from, HistoryTime to) override;
    std::expected<HistorySeries, QString> readAll(const QString &host) override;
    std::expected<ThinningResult, QString> thin(HistoryTime now) override;
    std::expected<void, QString> removeRadio(const QString &host) override;
    std::expected<void, QString> check() override;
    std::expected<SnrTrails, QString> recentSnr(HistoryTime since) override;

private:
    std::expected<void, QString> refreshCoverage(HistoryTime at);

    std::unique_ptr<PostgresHistoryStore> store;
    qint64 refreshSeconds;
    QSet<QString> covered;
    std::optional<HistoryTime> coverageAt;
};

} // namespace VelkorGUI
