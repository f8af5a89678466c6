/*
 * Keeps a radio's firmware files and answers its file write, file md5 and sysupgrade calls as ubus
 * result arrays: a status alone on failure, or 0 followed by data. Uploaded chunks build files in
 * files_. sysupgrade reads the version from a stored image's header, stages it and raises a reboot
 * request. The owner takes that request once, then calls boot, which swaps in the staged version
 * and empties the folder.
 */
#include "RadioUpgrade.h"

#include <openssl/evp.h>

#include <algorithm>

namespace radiosim {

namespace {

using json = nlohmann::json;

constexpr int kStatusInvalidArgument = 2;
constexpr int kStatusNotFound = 4;
constexpr int kStatusPermissionDenied = 6;
const std::string kTemporaryFolder = "/tmp/";

json execResult(int code, const std::string &err = {})
{
    json data{{"code", code}};
    if (!err.empty())
        data["stderr"] = err;
    return json::array({0, data});
}

std::optional<std::string> decodeBase64(const std::string &text)
{
    // The length must be a multiple of four; the buffer holds three bytes per four characters,
    // padding included.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // For example, a group ending in "==" is reported as 3 bytes and trimmed to 1.
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --size;
    out.resize(size);
    return out;
}

std::string md5Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Byte 0xa5 becomes "a5", and an MD5 digest of 16 bytes gives 32 characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

// A plain file name inside the temporary folder: nothing above or beside it.
bool inTemporaryFolder(const std::string &path)
{
    // The folder itself is refused, as is any path containing "/.." or "//", such as
    // "/tmp/../etc".
    if (path.size() <= kTemporaryFolder.size() || path.compare(0, kTemporaryFolder.size(), kTemporaryFolder) != 0)
        return false;
    return path.find("/..") == std::string::npos && path.find("//") == std::string::npos;
}

std::optional<std::string> headerVersion(const std::string &image)
{
    const std::size_t header = kTestImageMagic.size() + kTestImageVersionBytes;
    if (image.size() < header || image.compare(0, kTestImageMagic.size(), kTestImageMagic) != 0)
        return std::nullopt;
    std::string version = image.substr(kTestImageMagic.size(), kTestImageVersionBytes);
    // The field ends at its first NUL, so "3.5.0" followed by 27 NULs yields "3.5.0"; an empty
    // field, or one with a space or control byte, is refused.
    version.erase(std::find(version.begin(), version.end(), '\0'), version.end());
    const bool printable =
        std::all_of(version.begin(), version.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
    if (version.empty() || !printable)
        return std::nullopt;
    return version;
}

} // namespace

std::string makeTestImage(const std::string &version, std::size_t totalBytes)
{
    std::string image(kTestImageMagic);
    image += version.substr(0, kTestImageVersionBytes);
    // The header is always 36 bytes, even when totalBytes is smaller, so the payload starts at
    // byte 36.
    image.resize(kTestImageMagic.size() + kTestImageVersionBytes, '\0');
    // A payload that is not all alike, so a chunk put in the wrong place changes the checksum.
    for (std::size_t i = image.size(); i < totalBytes; ++i)
        image += static_cast<char>((i * 2654435761u) >> 13);
    return image;
}

json RadioUpgrade::write(const json &arguments, const UpgradeFaults &faults)
{
    // This fault is checked before the arguments, so it answers even a malformed call.
    if (faults.refuseWrite)
        return json::array({kStatusPermissionDenied});
    const auto path = arguments.find("path");
    const auto data = arguments.find("data");
    if (path == arguments.end() || !path->is_string() || data == arguments.end() || !data->is_string())
        return json::array({kStatusInvalidArgument});
    if (!inTemporaryFolder(*path))
        return json::array({kStatusPermissionDenied});
    std::optional<std::string> bytes = data->get<std::string>();
    // A chunk that fails to decode returns before the file is touched, so earlier chunks are kept.
    if (arguments.value("base64", false))
        bytes = decodeBase64(*bytes);
    if (!bytes)
        return json::array({kStatusInvalidArgument});
    std::string &file = files_[*path];
    // Without "append" the file is emptied, so every chunk after the first must set it.
    if (!arguments.value("append", false))
        file.clear();
    file += *bytes;
    return json::array({0});
}

json RadioUpgrade::md5(const json &arguments) const
{
    const auto path = arguments.find("path");
    if (path == arguments.end() || !path->is_string())
        return json::array({kStatusInvalidArgument});
    const auto file = files_.find(*path);
    if (file == files_.end())
        return json::array({kStatusNotFound});
    return json::array({0, {{"md5", md5Hex(file->second)}}});
}

std::optional<json> RadioUpgrade::exec(const std::string &command, const std::vector<std::string> &params,
                                       const UpgradeFaults &faults)
{
    if (command != "/sbin/sysupgrade" && command != "sysupgrade")
        return std::nullopt;
    bool testOnly = false;
    std::string image;
    // The options -n, -v and -c are ignored and any other dash option fails; the last plain word
    // names the image.
    for (const std::string &p : params) {
        if (p == "-T")
            testOnly = true;
        else if (p == "-n" || p == "-v" || p == "-c")
            continue;
        else if (!p.empty() && p[0] == '-')
            return execResult(1, "sysupgrade: unknown option " + p + "\n");
        else
            image = p;
    }
    const auto file = files_.find(image);
    if (image.empty() || file == files_.end())
        return execResult(1, "Image not found: " + image + "\n");
    const auto version = headerVersion(file->second);
    if (!version)
        return execResult(1, "Invalid image type.\nImage check failed.\n");
    // This fault is checked after the image, so a missing image still reports "Image not found".
    if (faults.refuseTest)
        return execResult(1, "Device quill,xr-2k not supported by this image\nImage check failed.\n");
    // With -T the call stops after the checks: nothing is staged and no reboot is asked for.
    if (testOnly)
        return execResult(0);
    staged_ = *version;
    rebootRequested_ = true;
    return execResult(0);
}

bool RadioUpgrade::takeRebootRequest()
{
    return std::exchange(rebootRequested_, false);
}

void RadioUpgrade::boot(bool keepOld)
{
    // With keepOld the staged version is dropped; the folder empties either way, as RAM would.
    if (staged_ && !keepOld)
        version_ = *staged_;
    staged_.reset();
    files_.clear();
}

std::optional<std::size_t> RadioUpgrade::storedBytes(const std::string &path) const
{
    const auto file = files_.find(path);
    if (file == files_.end())
        return std::nullopt;
    return file->second.size();
}

} // namespace radiosim
