#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace VelkorGUI::LogExport {

// The regular "*.txt" files of the log folder, by absolute path; empty when the folder
// is missing. Links and special files are left out: the folder is not trusted.
QStringList logFiles(const QString &logDirectory);

// The archive name proposed in the save dialog for `date`'s export.
QString proposedFileName(const QDate &date);

// Appends ".zip" unless the path already ends in it (any case).
QString withZipSuffix(const QString &path);

// Told the bytes packed so far and in all; returning false stops the export.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Writes `files` into a new zip archive at `archivePath`, each at the archive's root
// under its own file name, readable by the owner only. The archive is built beside the
// target and moved over it only when complete: a failed export leaves an existing file
// as it was. Any thread. The error is for the log.
std::expected<void, QString> writeArchive(const QString &archivePath, const QStringList &files,
                                          const Progress &progress = {});

} // namespace VelkorGUI::LogExport
