#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace VelkorGUI::AppLog {

inline constexpr int kKeptLogFiles = 15;
// A day's file that has reached this size takes only warnings and errors for the rest of the day.
inline constexpr qint64 kDayFileCapBytes = 32 * 1024 * 1024;
// Past this size the day's file takes nothing more at all, not even warnings and errors, so
// a radio failing in a loop cannot fill the disk.
inline constexpr qint64 kDayFileWarningCapBytes = 96 * 1024 * 1024;
// All day files together; the oldest are deleted first, the current one never.
inline constexpr qint64 kLogFilesCapBytes = 128 * 1024 * 1024;

// AppConfigLocation + "/logs"; the application name must be set first.
QString logDirectory();

// Creates the directory, opens "Quilm_<date>.txt" for appending and prunes old files.
// The first message of a later day moves on to that day's file.
void openDailyLog(const QDateTime &now = QDateTime::currentDateTime());
// Keeps the newest `keep` files and, oldest first, drops files until the rest fit in
// `maxTotalBytes`; `current` (a file name) and the newest file are never dropped.
void pruneLogs(const QString &directory, int keep = kKeptLogFiles, qint64 maxTotalBytes = kLogFilesCapBytes,
               const QString &current = {});
QString currentLogFilePath();
void closeLog();

// Installs the handler, switches the trace categories off and writes the start banner.
void install();

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The line the handler writes for a message at a given time (without the console routing).
QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &msg, const QTime &time);

} // namespace VelkorGUI::AppLog
