#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace radiosim {

// The radios' web server refuses a request body above this (HTTP 413).
inline constexpr std::size_t kMaxRequestBodyBytes = 64u * 1024u;

// Test images: "QMFW", then the version as text in a field of 32 bytes padded with
// NULs, then any payload. sysupgrade refuses anything else.
inline constexpr std::string_view kTestImageMagic = "QMFW";
inline constexpr std::size_t kTestImageVersionBytes = 32;
std::string makeTestImage(const std::string &version, std::size_t totalBytes);

// Upgrade-time faults, switched like the others (fleet file and control command).
struct UpgradeFaults {
    bool refuseTest = false;     // sysupgrade -T refuses every image as not for this board
    bool neverBack = false;      // after sysupgrade the radio stays silent
    bool keepOldVersion = false; // comes back, still on the firmware it had
    bool refuseWrite = false;    // its access rules lack "file" "write"
};

// What one radio does with firmware: files in its RAM-backed temporary folder,
// their checksums, and sysupgrade. Not locked: its radio's lock covers it.
class RadioUpgrade {
public:
    explicit RadioUpgrade(std::string version = "3.4.1") : version_(std::move(version)) {}

    // The "result" array of a "file" "write" or "file" "md5" call.
    nlohmann::json write(const nlohmann::json &arguments, const UpgradeFaults &faults);
    nlohmann::json md5(const nlohmann::json &arguments) const;
    // The result of "file exec" when `command` is sysupgrade; nothing for other commands.
    std::optional<nlohmann::json> exec(const std::string &command, const std::vector<std::string> &params,
                                       const UpgradeFaults &faults);

    // Whether sysupgrade was started since the last call: the radio is to go down now.
    bool takeRebootRequest();
    // The radio boots again: on the image sysupgrade wrote unless `keepOld`, settings
    // kept, its temporary folder empty.
    void boot(bool keepOld);

    const std::string &version() const { return version_; }
    // Bytes held at `path` in the temporary folder; nothing when there is no such file.
    std::optional<std::size_t> storedBytes(const std::string &path) const;

private:
    std::map<std::string, std::string> files_;
    std::string version_;
    std::optional<std::string> staged_; // the version sysupgrade is writing
    bool rebootRequested_ = false;
};

} // namespace radiosim
