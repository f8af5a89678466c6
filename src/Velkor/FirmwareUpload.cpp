/*
 * Uploads a firmware image to one radio and runs sysupgrade on it. call wraps the session token,
 * object, method and arguments through Velkor::requestBuilder and posts the body with the stop
 * flag and pinned key. It then parses the answer with the client's parseResponse. upload sends the
 * image in base64 chunks sized by chunkBytes, so that every body stays under requestBodyLimit.
 * remoteMd5, testImage and startUpgrade then work on that same remote path, and waitUntilBack
 * polls until the old session is gone, logs in again and reads the firmware.
 */
#include "FirmwareUpload.h"

#include "ControlEscape.h"
#include "Helpers.h"
#include "HttpTransport.h"
#include "Logger.h"
#include "Velkor.h"

#include <openssl/evp.h>

#include <thread>

namespace Velkor {

namespace {

constexpr int kStatusPermissionDenied = 6;
constexpr int kRpcAccessDenied = -32002;
// Room left in every upload request for what the estimate cannot see coming.
constexpr std::size_t kEnvelopeMargin = 64;
constexpr long kWaitCallTimeoutMs = 5000;

std::string base64(std::string_view data)
{
    // Base64 takes 4 characters per started group of 3 bytes, so 5 bytes need 8 characters.
    // EVP_EncodeBlock returns the count it wrote, and a negative count leaves the result empty.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

bool isTransportFailure(const Error &error)
{
    return error.kind == ErrorKind::Network || error.kind == ErrorKind::Timeout;
}

// A refusal by the radio's access rules, worded so the user knows which right to grant.
Error explained(Error error, const std::string &call)
{
    // Two answers count as a denial: a ubus status carried in a Ubus error, and an RPC error code
    // carried in a Parse error.
    const bool denied = (error.kind == ErrorKind::Ubus && error.code == kStatusPermissionDenied) ||
                        (error.kind == ErrorKind::Parse && error.code == kRpcAccessDenied);
    if (denied)
        error.message = "Permission denied: the radio's access rules do not allow " + call + " (" + error.message + ")";
    return error;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string out;
    for (const auto &word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

} // namespace

std::size_t uploadChunkBytes(std::size_t requestBodyLimit, std::size_t envelopeBytes)
{
    const std::size_t overhead = envelopeBytes + kEnvelopeMargin;
    // With the default limit of 65536 and an envelope of 200 bytes, the overhead is 264. That
    // gives 65272 / 4 * 3 = 48954 bytes, whose base64 is exactly 65272 characters. The result is 0
    // unless the limit leaves more than 4 characters for data.
    if (requestBodyLimit <= overhead + 4)
        return 0;
    return (requestBodyLimit - overhead) / 4 * 3;
}

std::string md5Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // MD5 yields 16 bytes, which become 32 hex characters, high nibble first.
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}

std::string radioMessage(std::string_view text)
{
    // Trailing newlines, returns and spaces are cut before escaping, so they do not show up as
    // "\n" at the end of the line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    std::string escaped = escapeControlCharacters(text);
    if (escaped.size() <= kMaxRadioMessageBytes)
        return escaped;
    std::size_t cut = kMaxRadioMessageBytes;
    // Escaping passes valid UTF-8 through, so the cut steps back over continuation bytes and never
    // splits a sequence. The result can exceed kMaxRadioMessageBytes by the three bytes of the
    // ellipsis.
    while (cut > 0 && (static_cast<unsigned char>(escaped[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    escaped.resize(cut);
    return escaped + "…";
}

FirmwareCalls::FirmwareCalls(Velkor &radio, FirmwareCommands commands) : radio(radio), settings(std::move(commands)) {}

void FirmwareCalls::setCredentials(std::string name, std::string secret)
{
    user = std::move(name);
    password = std::move(secret);
}

std::expected<void, Error> FirmwareCalls::logIn() const
{
    // With no credentials set, the argument-less authenticate overload is used.
    return user.empty() ? radio.authenticate() : radio.authenticate(user, password);
}

std::string FirmwareCalls::remotePath(const std::string &name) const
{
    std::string folder = settings.uploadFolder;
    // "/tmp" and "/tmp/" both give "/tmp/name"; an empty folder gives "/name".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + name;
}

std::expected<json, Error> FirmwareCalls::call(const std::string &object, const std::string &method,
                                               const json &arguments, long timeoutMs) const
{
    const auto token = radio.getToken();
    if (!token)
        return std::unexpected(token.error());
    std::string body;
    try {
        // The strict handler throws on invalid UTF-8 in any string. That is returned as a Parse
        // error and nothing is posted.
        body = Velkor::requestBuilder(json::array({std::string(*token), object, method, arguments}))
                   .dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception &e) {
        return makeError(ErrorKind::Parse, -1, e.what());
    }
    Http::PostOptions options;
    options.timeoutMs = timeoutMs;
    options.stop = stop;
    options.pinnedPublicKey = radio.pinnedKey();
    const auto answer = Http::post(radio.endpoint(), body, options);
    if (!answer)
        return makeError(ErrorKind::Network, -1,
                         "Failed to send request: " + answer.error().codeName + " " + answer.error().message);
    const auto parsed = parseJson(*answer);
    if (!parsed)
        return std::unexpected(parsed.error());
    return radio.parseResponse(*parsed, RpcResFormatFlags::None);
}

std::size_t FirmwareCalls::chunkBytes(const std::string &path) const
{
    // Without a token, an empty one stands in its place, so the estimate is short by the token's
    // length. The replace handler keeps this dump from throwing. kEnvelopeMargin also covers the
    // first chunk's "append":false, which is one character longer than true.
    const std::string token(radio.getToken().value_or(std::string_view()));
    const json empty = Velkor::requestBuilder(json::array(
        {token, "file", "write", json{{"append", true}, {"base64", true}, {"data", ""}, {"path", path}}}));
    return uploadChunkBytes(settings.requestBodyLimit, empty.dump(-1, ' ', false, json::error_handler_t::replace).size());
}

std::expected<void, Error> FirmwareCalls::upload(const std::string &path, std::string_view image,
                                                 const std::function<void(std::size_t)> &progress) const
{
    const std::size_t chunk = chunkBytes(path);
    if (chunk == 0)
        return makeError(ErrorKind::Invalid, -1, "The request size limit leaves no room for image data");
    std::size_t sent = 0;
    // The loop body runs at least once, so an empty image still sends one write with empty data
    // and append false. That leaves an empty file at the path.
    do {
        const std::string_view piece = image.substr(sent, chunk);
        // Only the first chunk has append false, so it replaces whatever file was there; later
        // chunks extend it.
        const json arguments{{"append", sent > 0}, {"base64", true}, {"data", base64(piece)}, {"path", path}};
        if (auto written = call("file", "write", arguments, settings.callTimeoutMs); !written)
            return std::unexpected(explained(std::move(written.error()), "\"file\" \"write\" to " + path));
        // progress receives the running total: a 100000-byte image with 48954-byte chunks reports
        // 48954, 97908 and then 100000.
        sent += piece.size();
        if (progress)
            progress(sent);
    } while (sent < image.size());
    return {};
}

std::expected<std::string, Error> FirmwareCalls::remoteMd5(const std::string &path) const
{
    const auto data = call("file", "md5", json{{"path", path}}, settings.callTimeoutMs);
    if (!data)
        return std::unexpected(explained(std::move(data.error()), "\"file\" \"md5\" of " + path));
    const auto sum = data->is_object() ? data->find("md5") : data->end();
    if (!data->is_object() || sum == data->end() || !sum->is_string())
        return makeError(ErrorKind::Invalid, -1, "Malformed response: no md5 in the answer");
    std::string hex = sum->get<std::string>();
    // The hex is lower-cased so it compares equal to md5Hex of the local image.
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

std::expected<void, Error> FirmwareCalls::sysupgrade(std::vector<std::string> options, const std::string &path,
                                                     const char *what) const
{
    // The path always comes last: testOptions {"-T"} with "/tmp/fw.bin" sends params ["-T",
    // "/tmp/fw.bin"].
    options.push_back(path);
    const json arguments{{"command", settings.sysupgrade}, {"params", options}};
    const auto data = call("file", "exec", arguments, settings.callTimeoutMs);
    if (!data)
        return std::unexpected(explained(std::move(data.error()), "\"file\" \"exec\" of " + settings.sysupgrade));
    const auto code = data->is_object() ? data->find("code") : data->end();
    // An answer that is not an object, or has no "code", is taken as success.
    if (!data->is_object() || code == data->end())
        return {};
    // A nonzero exit code, or a code that is not an integer, counts as a refusal. It is returned
    // as a Ubus error whose code is the exit code, or -1 when there is none.
    const auto exitCode = intValue(*code);
    if (exitCode && *exitCode == 0)
        return {};
    std::string message = std::string(what) + " refused by the radio";
    if (exitCode)
        message += " (exit code " + std::to_string(*exitCode) + ")";
    std::string said;
    // stderr is preferred; stdout is used only when stderr is absent, is not a string, or cleans
    // down to nothing.
    for (const char *stream : {"stderr", "stdout"})
        if (const auto text = data->find(stream); text != data->end() && text->is_string() && said.empty())
            said = radioMessage(text->get_ref<const std::string &>());
    if (!said.empty())
        message += ": " + said;
    return makeError(ErrorKind::Ubus, exitCode.value_or(-1), std::move(message));
}

std::expected<void, Error> FirmwareCalls::testImage(const std::string &path) const
{
    return sysupgrade(settings.testOptions, path, "Image test");
}

std::expected<void, Error> FirmwareCalls::startUpgrade(const std::string &path) const
{
    const std::string command = joined(settings.upgradeOptions);
    VELKOR_LOG(Level::Info, "Starting " + settings.sysupgrade + (command.empty() ? "" : " " + command) + " " + path +
                                " on " + radio.endpoint());
    auto started = sysupgrade(settings.upgradeOptions, path, "Upgrade");
    // A Network or Timeout failure after the start counts as success, unless the stop flag was
    // raised, since then the failure came from stopping.
    if (!started && isTransportFailure(started.error()) && !stopped())
        return {}; // the radio went down while answering
    return started;
}

bool FirmwareCalls::pause(std::chrono::milliseconds duration) const
{
    // Sleeps in slices of at most kStopCheckMs so a raised stop flag ends the wait within one
    // slice. The extra millisecond keeps the last slice from being zero and spinning.
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (stopped())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(Http::kStopCheckMs),
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
                std::chrono::milliseconds(1)));
    }
    return !stopped();
}

std::expected<Firmware, Error> FirmwareCalls::waitUntilBack(std::chrono::milliseconds limit,
                                                           std::chrono::milliseconds pollEvery) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const json access{{"function", "access"}, {"object", "session"}, {"scope", "ubus"}};
    // While the session from before the upgrade still works, the radio has not restarted yet.
    bool oldSession = radio.getToken().has_value();
    bool stillUp = false;
    for (;;) {
        if (stopped())
            return makeError(ErrorKind::Network, -1, "Stopped while waiting for the radio");
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const long left =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        // Each probe waits at most 5 s and never past the deadline, but at least 1 ms: with 1200
        // ms left it gets 1200.
        const long timeoutMs = std::min(kWaitCallTimeoutMs, std::max(left, 1L));
        if (oldSession) {
            const auto check = call("session", "access", access, timeoutMs);
            stillUp = check.has_value();
            // An answer that no longer knows the session comes from a radio that restarted.
            oldSession = stillUp || isTransportFailure(check.error());
        }
        if (!oldSession) {
            auto login = logIn();
            if (login)
                return radio.getFirmware();
            // A refusal such as wrong credentials ends the wait at once, while an unreachable
            // radio keeps being polled.
            if (!isTransportFailure(login.error()))
                return std::unexpected(std::move(login.error()));
        }
        if (!pause(pollEvery))
            return makeError(ErrorKind::Network, -1, "Stopped while waiting for the radio");
    }
    // stillUp holds the last probe's result, so it is true only if the radio answered on the old
    // session at the last try.
    if (stillUp) {
        // It never went away: what it runs now is what the caller must judge.
        if (auto login = logIn(); !login)
            return std::unexpected(std::move(login.error()));
        return radio.getFirmware();
    }
    // The limit is reported in whole seconds, cut down: 90500 ms reads as "90 s".
    return makeError(ErrorKind::Timeout, -1,
                     "The radio did not come back within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
}

} // namespace Velkor
