/*
 * Loads a firmware file whole after checking that it is a regular file, is not empty and is within
 * the size limit. It keeps the absolute path, a file name reduced to safe characters, an MD5 of
 * the bytes, and the header version when the bytes start with the test-image magic. Its errors
 * come back as readable messages.
 */
#include "FirmwareImage.h"

#include <Velkor/FirmwareUpload.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace VelkorGUI {

namespace {

constexpr std::string_view kMagic = "QMFW";
constexpr std::size_t kVersionField = 32;

} // namespace

QString testImageVersion(std::string_view image)
{
    // Both the magic and the full 32-byte field must be present; a 20-byte file, for example,
    // yields an empty version.
    if (image.size() < kMagic.size() + kVersionField || image.substr(0, kMagic.size()) != kMagic)
        return {};
    std::string_view field = image.substr(kMagic.size(), kVersionField);
    // The version ends at the first NUL. Any control, space or non-ASCII byte before it rejects
    // the whole field.
    field = field.substr(0, field.find('\0'));
    for (const char c : field)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return {};
    return QString::fromLatin1(field.data(), static_cast<qsizetype>(field.size()));
}

std::expected<FirmwareImage, QString> FirmwareImage::load(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::unexpected(QStringLiteral("%1 is not a file").arg(path));
    if (info.size() == 0)
        return std::unexpected(QStringLiteral("%1 is empty").arg(path));
    if (info.size() > kMaxBytes)
        return std::unexpected(QStringLiteral("%1 is larger than %2 MB").arg(path).arg(kMaxBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    auto bytes = std::make_shared<std::string>();
    bytes->resize(static_cast<std::size_t>(info.size()));
    const qint64 read = file.read(bytes->data(), info.size());
    // A short read, or bytes left past the size taken from the file info, means the file changed
    // between those two steps.
    if (read != info.size() || !file.atEnd())
        return std::unexpected(QStringLiteral("%1 changed while it was read").arg(path));

    FirmwareImage image;
    image.path = info.absoluteFilePath();
    // On the radio the name is a plain file in its temporary folder.
    image.name = info.fileName();
    // For example, "fw v2+.bin" becomes "fw_v2_.bin".
    image.name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    image.md5 = QString::fromStdString(Velkor::md5Hex(*bytes));
    image.headerVersion = testImageVersion(*bytes);
    image.bytes = std::move(bytes);
    return image;
}

} // namespace VelkorGUI
