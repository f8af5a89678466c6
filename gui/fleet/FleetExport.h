#pragma once

#include "FleetRow.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <vector>

namespace VelkorGUI::FleetExport {

enum class Format { Csv, Json };

// JSON for a name ending in ".json" (any case), CSV otherwise.
Format formatFor(const QString &path);

// Every column as values: numbers as numbers, times in ISO 8601 (UTC), unknown values
// empty (CSV) or null (JSON). Texts from radios are quoted, and a CSV text that a
// spreadsheet would take for a formula starts with a single quote.
QByteArray csv(const std::vector<FleetRow> &rows);
QByteArray json(const std::vector<FleetRow> &rows, const QDateTime &exportedAt);
// One CSV cell for a text.
QByteArray csvText(const QString &text);

// Writes the file beside the target and moves it into place when complete, so a failed
// export leaves an existing file as it was. Any thread. The error is for the user.
std::expected<void, QString> write(const QString &path, const std::vector<FleetRow> &rows, const QDateTime &exportedAt);

} // namespace VelkorGUI::FleetExport
