#pragma once

#include "Error.h"
#include "Records.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Velkor {

class Velkor;

// How a radio takes a new image. Vendors differ, so every command and path is a
// setting; these are the defaults of the radios' own stack.
struct FirmwareCommands {
    std::string uploadFolder = "/tmp"; // RAM-backed: an image left there goes at the next boot
    std::string sysupgrade = "/sbin/sysupgrade";
    std::vector<std::string> testOptions{"-T"};
    std::vector<std::string> upgradeOptions; // none keeps the settings
    // The radio's web server refuses a request body above this.
    std::size_t requestBodyLimit = 64 * 1024;
    long callTimeoutMs = 30000;
};

// The most image bytes one "file write" request carries when its JSON around the data
// takes `envelopeBytes`: base64 makes 4 characters of every 3 bytes.
std::size_t uploadChunkBytes(std::size_t requestBodyLimit, std::size_t envelopeBytes);

// Lower-case hex, as the radio's "file md5" answers.
std::string md5Hex(std::string_view data);

// A refusal's text from the radio, for one line: control characters escaped, at most
// about kMaxRadioMessageBytes.
inline constexpr std::size_t kMaxRadioMessageBytes = 300;
std::string radioMessage(std::string_view text);

// The calls that put an image on one radio and start it, over the client's session.
// Blocking; used by one thread at a time, like the client.
class FirmwareCalls {
public:
    explicit FirmwareCalls(Velkor &radio, FirmwareCommands commands = {});

    // Raised: no further request is started and the one in flight ends.
    void setStopFlag(const std::atomic<bool> *flag) { stop = flag; }
    const FirmwareCommands &commands() const { return settings; }
    // The log-in after the restart uses these; by default, the client's last log-in's.
    void setCredentials(std::string user, std::string password);

    // Where an image named `name` goes on the radio.
    std::string remotePath(const std::string &name) const;
    // The image bytes each request of an upload to `path` carries.
    std::size_t chunkBytes(const std::string &path) const;

    // Writes `image` to `path` in chunks (the first replaces what is there); `progress`
    // hears the bytes accepted so far after every chunk.
    std::expected<void, Error> upload(const std::string &path, std::string_view image,
                                      const std::function<void(std::size_t)> &progress = {}) const;
    std::expected<std::string, Error> remoteMd5(const std::string &path) const;
    // sysupgrade's own check of the image; a refusal carries the radio's message.
    std::expected<void, Error> testImage(const std::string &path) const;
    // Starts the upgrade. The radio stops the web server while answering, so an answer
    // that never comes is the expected outcome, not a failure; a refusal it does send is.
    std::expected<void, Error> startUpgrade(const std::string &path) const;
    // Waits until the radio has restarted (the session it had is gone), logs in again
    // and reads its firmware. Gives up after `limit` with a Timeout error; a radio still
    // answering on its old session by then is read as it is.
    std::expected<Firmware, Error> waitUntilBack(std::chrono::milliseconds limit,
                                                 std::chrono::milliseconds pollEvery) const;

private:
    std::expected<json, Error> call(const std::string &object, const std::string &method, const json &arguments,
                                    long timeoutMs) const;
    std::expected<void, Error> sysupgrade(std::vector<std::string> options, const std::string &path,
                                          const char *what) const;
    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_acquire); }
    bool pause(std::chrono::milliseconds duration) const;
    std::expected<void, Error> logIn() const;

    Velkor &radio;
    FirmwareCommands settings;
    const std::atomic<bool> *stop = nullptr;
    std::string user;
    std::string password;
};

} // namespace Velkor
