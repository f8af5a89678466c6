#pragma once

#include <QString>

#include <expected>
#include <memory>
#include <string>

namespace VelkorGUI {

// An image file read whole for a rollout: its bytes, shared by the uploads, our own
// MD5 of them, and the version its header names when it has the test-image header.
struct FirmwareImage {
    QString path;
    QString name; // the file name, reduced to letters, digits and . _ -
    std::shared_ptr<const std::string> bytes;
    QString md5;
    QString headerVersion; // empty when the header names none

    // Images larger than this are refused before reading: no radio of the fleet has the
    // RAM to hold one.
    static constexpr qint64 kMaxBytes = 128ll * 1024 * 1024;

    // Blocking: reads the disk. Never on the GUI thread.
    static std::expected<FirmwareImage, QString> load(const QString &path);
};

// The version in a test image's header: "QMFW" and the version in 32 bytes, NUL padded.
QString testImageVersion(std::string_view image);

} // namespace VelkorGUI
