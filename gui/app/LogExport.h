#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <expected>

namespace VelkorGUI::LogExport {

// The "*.txt" files of the log folder, by absolute path; empty when the folder is missing.
QStringList logFiles(const QString &logDirectory);

// The archive name proposed in the save dialog for `date`'s export.
QString proposedFileName(const QDate &date);

// Appends ".zip" unless the path already ends in it (any case).
QString withZipSuffix(const QString &path);

// Writes `files` into a new zip archive at `archivePath`, each at the archive's
// root under its own file name. Replaces an existing file. The error is for the log.
std::expected<void, QString> writeArchive(const QString &archivePath, const QStringList &files);

} // namespace VelkorGUI::LogExport
