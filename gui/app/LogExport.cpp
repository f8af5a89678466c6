/*
 * Lists the log folder's text files and packs them into a zip archive. writeArchive creates a
 * hidden temporary file beside the target and opens it as a QuaZip archive. Packer then copies
 * each file in 64 KiB chunks into an entry named after the file, reporting the running byte count
 * to the Progress callback. A failure, or a false return from the callback, leaves the temporary
 * file to be removed with its QTemporaryFile; only a complete archive is renamed over the target.
 */
#include "LogExport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace VelkorGUI::LogExport {

QStringList logFiles(const QString &logDirectory)
{
    const QDir dir(logDirectory);
    if (!dir.exists())
        return {};
    QStringList paths;
    // Hidden files are listed too; NoSymLinks drops links, and the loop checks each entry again so
    // that only regular files are kept.
    for (const QFileInfo &info :
         dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name)) {
        if (info.isFile() && !info.isSymLink())
            paths.append(info.absoluteFilePath());
    }
    return paths;
}

QString proposedFileName(const QDate &date)
{
    // The date is written year-month-day with zero padding, so archive names sort by date.
    return QStringLiteral("Quillmast-logs-%1.zip").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QString withZipSuffix(const QString &path)
{
    // A path ending in ".ZIP" is kept as it is; "logs" becomes "logs.zip" and "logs.zip.txt"
    // becomes "logs.zip.txt.zip".
    return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".zip");
}

namespace {

// Opens `path` only if it is a regular file at the moment of opening: a link or a pipe
// swapped in after the listing must not be followed.
std::expected<void, QString> openRegularFile(QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    // O_NOFOLLOW makes the open fail on a final symbolic link and O_NONBLOCK keeps a FIFO from
    // blocking it; fstat on the descriptor then checks the very file that was opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(QStringLiteral("%1 is not a regular file").arg(path));
    }
    // On success the QFile owns the descriptor through AutoCloseHandle; on failure it is still
    // ours and must be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
#else
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::unexpected(QStringLiteral("%1 is not a regular file").arg(path));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
#endif
    return {};
}

class Packer {
public:
    Packer(QuaZip &zip, qint64 total, const Progress &progress) : zip(zip), total(total), progress(progress) {}

    std::expected<void, QString> add(const QString &sourcePath)
    {
        QFile source;
        if (auto opened = openRegularFile(source, sourcePath); !opened)
            return opened;

        QuaZipFile entry(&zip);
        // Taking the name from the file alone keeps the archive flat whatever the log folder is.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(sourcePath).fileName(), sourcePath)))
            return std::unexpected(
                QStringLiteral("cannot add %1 (zip error %2)").arg(sourcePath).arg(entry.getZipError()));

        constexpr qint64 kChunk = 64 * 1024;
        while (true) {
            // An empty read means either end of file or an error, and the device's error state
            // tells them apart.
            const QByteArray chunk = source.read(kChunk);
            if (chunk.isEmpty()) {
                if (source.error() != QFileDevice::NoError)
                    return std::unexpected(QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString()));
                break;
            }
            if (entry.write(chunk) != chunk.size())
                return std::unexpected(
                    QStringLiteral("cannot write %1 (zip error %2)").arg(sourcePath).arg(entry.getZipError()));
            done += chunk.size();
            // total is summed before packing, so a file that grew since then would push done past
            // it; passing max(done, total) keeps done/total at most one, e.g. 120 of 100 is
            // reported as 120 of 120.
            if (progress && !progress(done, std::max(done, total)))
                return std::unexpected(QStringLiteral("export stopped"));
        }
        entry.close();
        // Closing an entry can still fail, so its error is checked only after close.
        if (entry.getZipError() != UNZ_OK)
            return std::unexpected(
                QStringLiteral("cannot finish %1 (zip error %2)").arg(sourcePath).arg(entry.getZipError()));
        return {};
    }

private:
    QuaZip &zip;
    qint64 total;
    // Held by reference: the Progress object must outlive the Packer, which writeArchive's own
    // argument does.
    const Progress &progress;
    qint64 done = 0;
};

// Sizes are read before packing starts; a file that no longer exists counts as 0.
qint64 totalSize(const QStringList &files)
{
    qint64 total = 0;
    for (const QString &file : files)
        total += QFileInfo(file).size();
    return total;
}

} // namespace

std::expected<void, QString> writeArchive(const QString &archivePath, const QStringList &files,
                                          const Progress &progress)
{
    const QFileInfo target(archivePath);
    // Created owner-only: the logs name hosts and users. Beside the target, so that the
    // final rename stays on one file system and cannot leave half an archive in place.
    QTemporaryFile partial(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                           QStringLiteral(".XXXXXX.part"));
    if (!partial.open())
        return std::unexpected(
            QStringLiteral("cannot create %1: %2").arg(partial.fileTemplate(), partial.errorString()));
    // Asking for the name gives the file one before it is closed.
    const QString partialPath = partial.fileName();
    // Closed so that QuaZip can reopen the path by name; the QTemporaryFile still deletes it on
    // destruction until automatic removal is turned off.
    partial.close();

    QuaZip zip(partialPath);
    // Entry names are stored as UTF-8, so non-ASCII file names survive.
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return std::unexpected(
            QStringLiteral("cannot create %1 (zip error %2)").arg(partialPath).arg(zip.getZipError()));

    Packer packer(zip, totalSize(files), progress);
    std::expected<void, QString> result;
    // Stops at the first file that fails, and result then carries that file's error.
    for (const QString &file : files) {
        result = packer.add(file);
        if (!result)
            break;
    }
    // The archive is closed even after a failure; its own close error is checked only when every
    // file went in.
    zip.close();
    if (result && zip.getZipError() != ZIP_OK)
        result =
            std::unexpected(QStringLiteral("cannot finish %1 (zip error %2)").arg(partialPath).arg(zip.getZipError()));
    if (!result)
        return result; // the temporary file goes with `partial`

    std::error_code error;
    // encodeName gives each path in the local 8-bit encoding the file system expects, and rename
    // replaces any existing file at the target.
    std::filesystem::rename(QFile::encodeName(partialPath).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), error);
    if (error)
        return std::unexpected(
            QStringLiteral("cannot replace %1: %2").arg(archivePath, QString::fromStdString(error.message())));
    // Automatic removal is turned off only once the rename has succeeded, so the finished archive
    // is not deleted when partial goes out of scope.
    partial.setAutoRemove(false);
    return {};
}

} // namespace VelkorGUI::LogExport
