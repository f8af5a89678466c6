#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace VelkorGUI::AppLog {

inline constexpr int kKeptLogFiles = 15;

// AppConfigLocation + "/logs"; the application name must be set first.
QString logDirectory();

// Creates the directory, opens "Quilm_<date>.txt" for appending and prunes old files.
void openDailyLog(const QDateTime &now = QDateTime::currentDateTime());
void pruneLogs(const QString &directory, int keep = kKeptLogFiles);
QString currentLogFilePath();
void closeLog();

// Installs the handler, switches the trace categories off and writes the start banner.
void install();

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The line the handler writes for a message at a given time (without the console routing).
QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &msg, const QTime &time);

} // namespace VelkorGUI::AppLog
