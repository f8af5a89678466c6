#pragma once

#include <QString>

#include <optional>

namespace VelkorGUI::MaintenanceTool {

// The installer's maintenance tool lives beside the executable, with ".exe" on Windows.
// `preferExe` picks which spelling wins when both exist.
std::optional<QString> locate(bool preferExe);

// Starts the tool's own update interface; it is not waited for.
bool startUpdater(const QString &toolPath);

// True when the tool's "--checkupdates" output announces an update.
bool reportsUpdate(const QString &output);

} // namespace VelkorGUI::MaintenanceTool
