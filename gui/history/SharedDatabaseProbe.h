#pragma once

#include <QString>

#include <expected>

namespace VelkorGUI {

// What a shared history database holds, as far as a desktop needs to know before using it.
struct SharedDatabaseFacts {
    QString serverVersion; // as the server states it ("15.5")
    int schemaVersion = 0; // 0: no history written there yet
    int collectors = 0;    // collectors that ever recorded there
};

// Connects to the PostgreSQL database the libpq URI names, reads what it holds and
// disconnects; changes nothing. Blocks for up to the connect timeout (3 s unless the URI
// sets one), so it runs off the GUI thread. The error is one plain line.
std::expected<SharedDatabaseFacts, QString> probeSharedDatabase(const QString &url);

// "Connected: PostgreSQL 15.5, history schema 1, 2 collectors recorded".
QString sharedDatabaseFactsText(const SharedDatabaseFacts &facts);

} // namespace VelkorGUI
