#pragma once

#include "HistoryTypes.h"

#include <QString>

#include <expected>

namespace VelkorGUI {

// One line per sample or 5-minute summary, then one per event, oldest first.
QString historyCsv(const HistorySeries &series);
// Written beside the target and renamed over it, so a failed export leaves no half file.
std::expected<void, QString> writeHistoryCsv(const HistorySeries &series, const QString &path);

} // namespace VelkorGUI
