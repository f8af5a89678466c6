#include "LogExport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace VelkorGUI::LogExport {

QStringList logFiles(const QString &logDirectory)
{
    const QDir dir(logDirectory);
    if (!dir.exists())
        return {};
    QStringList paths;
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        paths.append(info.absoluteFilePath());
    return paths;
}

QString proposedFileName(const QDate &date)
{
    return QStringLiteral("Quillmast-logs-%1.zip").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QString withZipSuffix(const QString &path)
{
    return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".zip");
}

namespace {

std::expected<void, QString> addFile(QuaZip &zip, const QString &sourcePath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString()));

    QuaZipFile entry(&zip);
    // Taking the name from the file alone keeps the archive flat whatever the log folder is.
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(sourcePath).fileName(), sourcePath)))
        return std::unexpected(QStringLiteral("cannot add %1 (zip error %2)").arg(sourcePath).arg(entry.getZipError()));

    constexpr qint64 kChunk = 64 * 1024;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return std::unexpected(QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString()));
        if (entry.write(chunk) != chunk.size())
            return std::unexpected(
                QStringLiteral("cannot write %1 (zip error %2)").arg(sourcePath).arg(entry.getZipError()));
    }
    entry.close();
    if (entry.getZipError() != UNZ_OK)
        return std::unexpected(
            QStringLiteral("cannot finish %1 (zip error %2)").arg(sourcePath).arg(entry.getZipError()));
    return {};
}

} // namespace

std::expected<void, QString> writeArchive(const QString &archivePath, const QStringList &files)
{
    if (QFileInfo::exists(archivePath) && !QFile::remove(archivePath))
        return std::unexpected(QStringLiteral("cannot replace %1").arg(archivePath));

    QuaZip zip(archivePath);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return std::unexpected(
            QStringLiteral("cannot create %1 (zip error %2)").arg(archivePath).arg(zip.getZipError()));

    std::expected<void, QString> result;
    for (const QString &file : files) {
        result = addFile(zip, file);
        if (!result)
            break;
    }
    zip.close();
    if (result && zip.getZipError() != ZIP_OK)
        result =
            std::unexpected(QStringLiteral("cannot finish %1 (zip error %2)").arg(archivePath).arg(zip.getZipError()));
    // A half-written archive is worse than none.
    if (!result)
        QFile::remove(archivePath);
    return result;
}

} // namespace VelkorGUI::LogExport
