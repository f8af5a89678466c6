#pragma once

#include "HistoryTypes.h"

#include <QString>

#include <expected>

namespace VelkorGUI {

struct ThinningResult {
    int samplesSummarised = 0;
    int rowsDropped = 0;
    bool more = false; // another chunk is waiting
};

// Where the link history is kept. One owner thread at a time; the calls block on storage.
// A shared server database could take the embedded one's place behind this.
class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // The whole batch or nothing.
    virtual std::expected<void, QString> append(const HistoryBatch &batch) = 0;
    // Full resolution for ranges up to a day that still have it, 5-minute summaries otherwise;
    // the events within the range, and in `openAtStart` the alerts open at `from`.
    virtual std::expected<HistorySeries, QString> read(const QString &host, HistoryTime from, HistoryTime to) = 0;
    // Everything kept for the radio, oldest first: summaries, then full-resolution samples.
    virtual std::expected<HistorySeries, QString> readAll(const QString &host) = 0;
    // One bounded step of the retention: samples older than 48 h become 5-minute summaries,
    // summaries and events older than 90 days go. Call again while `more`. The ages count
    // back from `now` or from the newest time the store holds, whichever is earlier: a clock
    // set ahead must not age the history (a clock set back only keeps more for a while).
    // Events are kept per (radio, time, kind, rule): a new event with all four the same
    // replaces the stored one, anything else is another event.
    virtual std::expected<ThinningResult, QString> thin(HistoryTime now) = 0;
    virtual std::expected<void, QString> removeRadio(const QString &host) = 0;
    // The radio's history follows it to a new address (a replaced radio). Whatever the new
    // address had recorded already is dropped for it.
    virtual std::expected<void, QString> renameRadio(const QString &from, const QString &to)
    {
        (void)from;
        (void)to;
        return std::unexpected(QStringLiteral("this store cannot move a radio's history"));
    }
    // Whether the storage answers at all: tells a refused batch from an unreachable server.
    virtual std::expected<void, QString> check() { return {}; }
    // Every radio's weakest-station SNR from `since` on. Only a store that others write to
    // knows more than this program saw itself; the embedded one answers nothing.
    virtual std::expected<SnrTrails, QString> recentSnr(HistoryTime since)
    {
        Q_UNUSED(since);
        return SnrTrails{};
    }
};

} // namespace VelkorGUI
