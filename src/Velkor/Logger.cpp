/*
 * Formats log records into single lines and writes them to the console and to a per-day file, all
 * under one mutex; only the level is read outside it. log() checks the level and stamps the
 * record. ensureFileOpenLocked() then opens or reopens the file for today's date, and
 * writeFileLocked() applies the two size caps before appendLocked() writes. Opening a day file
 * resets the size counters and prunes old day files. A failure to open turns file logging off.
 */
#include "Logger.h"

#include "ControlEscape.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velkor {

namespace {

bool localTime(std::time_t seconds, std::tm &out)
{
    // localtime_r fills the caller's tm, so concurrent callers do not share libc's static buffer.
    return localtime_r(&seconds, &out) != nullptr;
}

std::string formatDate(const std::tm &tm, const char *pattern)
{
    char buffer[64];
    // strftime returns 0 when the result does not fit, which gives an empty string; the patterns
    // used here are far shorter than 64 bytes.
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, n);
}

} // namespace

Level levelFromStr(std::string text)
{
    // Each byte passes through unsigned char, so bytes above 127 never reach tolower as negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "trace")
        return Level::Trace;
    if (text == "debug")
        return Level::Debug;
    if (text == "info")
        return Level::Info;
    if (text == "warn" || text == "warning")
        return Level::Warn;
    if (text == "error" || text == "err")
        return Level::Error;
    if (text == "critical" || text == "crit")
        return Level::Critical;
    if (text == "off" || text == "none")
        return Level::Off;
    // Unrecognised text falls back to Info, the same as the default threshold.
    return Level::Info;
}

std::string todayDateStr()
{
    std::tm tm{};
    // On failure the date is empty, and the day file is then named plain "-Velkor.log".
    if (!localTime(std::time(nullptr), tm))
        return {};
    // Year, month and day with no separators, so day file names sort in date order.
    return formatDate(tm, "%Y%m%d");
}

const char *levelLabel(Level level)
{
    switch (level) {
    case Level::Trace:
        return "[TRACE]";
    case Level::Debug:
        return "[DEBUG][VELKOR]";
    case Level::Info:
        return "[INFO][VELKOR]";
    case Level::Warn:
        return "[WARN][VELKOR]";
    case Level::Error:
        return "[ERROR][VELKOR]";
    case Level::Critical:
        return "[CRIT][VELKOR]";
    default:
        // Off, or any value outside the enum.
        return "OFF";
    }
}

Logger &Logger::instance()
{
    // A function-local static, built on first use with thread-safe initialisation and destroyed at
    // exit, which closes the file.
    static Logger logger;
    return logger;
}

Logger::Logger() : directory_(defaultLogDirectory())
{
}

Logger::~Logger()
{
    closeFileLocked();
}

std::string Logger::defaultLogDirectory()
{
    // Only absolute locations count; a relative one would depend on the working directory.
    std::filesystem::path base;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".local" / "state";
    else
        return {};
    // Example: with HOME=/home/u and no XDG_STATE_HOME, the result is
    // /home/u/.local/state/Quillmast/velkor-logs.
    return (base / "Quillmast" / "velkor-logs").string();
}

void Logger::pruneLogFiles(const std::string &directory, const std::string &current, std::size_t keep,
                           std::int64_t maxTotalBytes)
{
    struct DayFile {
        std::string name;
        std::int64_t bytes;
    };
    std::vector<DayFile> files;
    std::int64_t total = 0;
    std::error_code ec;
    // A directory error ends the scan quietly; whatever was collected so far is still pruned.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only regular files named like a day file; a link is not followed, nor deleted.
        if (name.size() < 11 || !name.ends_with("-Velkor.log") || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        const auto size = it->file_size(ec);
        // A size that cannot be read counts as 0, but the file stays a candidate for deletion.
        const std::int64_t bytes = ec ? 0 : static_cast<std::int64_t>(size);
        files.push_back({name, bytes});
        total += bytes;
    }
    // The date in the name makes name order date order: the oldest come first.
    std::sort(files.begin(), files.end(), [](const DayFile &a, const DayFile &b) { return a.name < b.name; });
    // Stopping one short of the end spares the newest file (last in name order), and the current
    // file is stepped over. With 17 files and keep 15, the two oldest files other than the current
    // one go, and more go while the total exceeds maxTotalBytes.
    for (std::size_t i = 0; i + 1 < files.size() && (files.size() > keep || total > maxTotalBytes);) {
        if (files[i].name == current) {
            ++i;
            continue;
        }
        const DayFile file = files[i];
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
        // A failed removal still drops the entry but leaves total unchanged, so the size rule may
        // remove further files.
        if (std::filesystem::remove(std::filesystem::path(directory) / file.name, ec))
            total -= file.bytes;
    }
}

void Logger::initFromEnv()
{
    // Held because the sink switches and the file state are shared with log().
    std::lock_guard lock(mutex_);
    if (const char *value = std::getenv("VELKOR_LOG_LEVEL"))
        level_.store(static_cast<std::int32_t>(levelFromStr(value)), std::memory_order_relaxed);
    if (const char *value = std::getenv("VELKOR_LOG_CONSOLE_ENABLED"))
        consoleEnabled_ = std::string_view(value) == "1";
    if (const char *value = std::getenv("VELKOR_LOG_FILE_ENABLED"))
        fileEnabled_ = std::string_view(value) == "1";
    // Opens today's file at once when file logging is on, so an unusable directory is reported and
    // file logging turned off before the first record.
    ensureFileOpenLocked(todayDateStr());
}

bool Logger::isEnabled(Level level) const
{
    const auto threshold = level_.load(std::memory_order_relaxed);
    // Off disables everything. Otherwise a record passes at or above the threshold: with Warn (3),
    // Error (4) passes and Info (2) is dropped.
    return threshold != static_cast<std::int32_t>(Level::Off) && static_cast<std::int32_t>(level) >= threshold;
}

void Logger::setLevel(Level level)
{
    // Relaxed order suffices because no other data is published together with the level.
    level_.store(static_cast<std::int32_t>(level), std::memory_order_relaxed);
}

Level Logger::level() const
{
    return static_cast<Level>(level_.load(std::memory_order_relaxed));
}

void Logger::setLogDirectory(std::string directory)
{
    std::lock_guard lock(mutex_);
    directory_ = std::move(directory);
}

std::string Logger::logDirectory() const
{
    std::lock_guard lock(mutex_);
    return directory_;
}

std::string Logger::shortFileName(const char *path)
{
    if (path == nullptr)
        return {};
    std::string_view view(path);
    // Both separators are accepted, so backslash-separated paths are shortened too.
    const auto pos = view.find_last_of("/\\");
    if (pos == std::string_view::npos)
        return std::string(view);
    return std::string(view.substr(pos + 1));
}

std::string Logger::formatLine(Level level, const char *file, unsigned line, std::string_view message,
                               std::int64_t epochMilliseconds)
{
    std::int64_t seconds = epochMilliseconds / 1000;
    std::int64_t millis = epochMilliseconds % 1000;
    // Division truncates toward zero, so -1 ms gives 0 s and -1 ms; the correction turns this into
    // -1 s and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm tm{};
    std::string text;
    // If the time cannot be converted, the date part is left out and the line starts at the
    // milliseconds.
    if (localTime(static_cast<std::time_t>(seconds), tm))
        text = formatDate(tm, "%Y-%m-%d %H:%M:%S");
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
    text += ms;
    text += " - ";
    text += levelLabel(level);
    text += " - (";
    text += shortFileName(file);
    text += ':';
    text += std::to_string(line);
    text += ')';
    if (!message.empty()) {
        text += ": ";
        text += escapeControlCharacters(message); // one record, one line, whatever a radio sent
    }
    return text;
}

void Logger::log(Level level, const char *file, unsigned line, std::string_view message)
{
    std::lock_guard lock(mutex_);
    // Checked again under the lock, because VELKOR_LOG checks without it and the level can change
    // in between.
    if (!isEnabled(level))
        return;

    const auto now = std::chrono::system_clock::now();
    const auto epochMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::string text = formatLine(level, file, line, message, epochMs);

    if (consoleEnabled_) {
        // Trace, Debug and Info go to stdout; Warn and above go to stderr.
        if (level <= Level::Info)
            std::cout << text << '\n';
        else
            std::cerr << text << '\n';
    }
    if (fileEnabled_) {
        // Passing today's date on every record makes the first record of a new day open a new
        // file.
        if (ensureFileOpenLocked(todayDateStr())) {
            writeFileLocked(level, text, epochMs);
        } else {
            std::cout << "Failed to open log file: returning " << currentPath_ << '\n';
        }
    }
}

void Logger::closeFileLocked()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool Logger::appendLocked(const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text; the loop resumes where it stopped and retries on
        // EINTR. Any other error, including EAGAIN on the non-blocking descriptor, or a zero-byte
        // write gives up with false.
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    // Only fully written text is counted; after a failure fileBytes_ stays as it was, even if part
    // of the text reached the file.
    fileBytes_ += static_cast<std::int64_t>(done);
    return true;
}

// Past the first cap only warnings and errors reach the file, past the second nothing; each
// cap is announced once in the file.
void Logger::writeFileLocked(Level level, const std::string &text, std::int64_t epochMilliseconds)
{
    // The extra 1 is the newline appended when writing.
    const std::int64_t lineBytes = static_cast<std::int64_t>(text.size()) + 1;
    const auto announce = [&](bool &announced, std::int64_t capBytes, const std::string &takes) {
        // The notice goes straight to appendLocked, past both caps, so it can take the file one
        // line beyond them.
        if (!std::exchange(announced, true))
            appendLocked(formatLine(Level::Warn, __FILE__, __LINE__,
                                    "This log file reached " + std::to_string(capBytes / (1024 * 1024)) + " MiB; " +
                                        takes + " for the rest of the day",
                                    epochMilliseconds) +
                         '\n');
    };
    // The upper cap is tested first so it applies to every level; once it would be crossed, even
    // an Error is dropped.
    if (fileFull_ || fileBytes_ + lineBytes > kDayFileWarningCapBytes) {
        announce(fileFull_, kDayFileWarningCapBytes, "nothing more is written to it");
        return;
    }
    // Warn and above skip this test and keep being written up to the upper cap.
    if (level < Level::Warn && (fileCapped_ || fileBytes_ + lineBytes > kDayFileCapBytes)) {
        announce(fileCapped_, kDayFileCapBytes, "only warnings and errors are written to it");
        return;
    }
    appendLocked(text + '\n');
}

std::string Logger::pathForDateLocked(const std::string &date) const
{
    return (std::filesystem::path(directory_) / (date + "-Velkor.log")).string();
}

bool Logger::ensureFileOpenLocked(const std::string &date)
{
    if (!fileEnabled_)
        return false;

    const std::string path = pathForDateLocked(date);
    // The open file is reused only for the same date and path; a directory changed through
    // setLogDirectory also forces a reopen.
    if (fd_ >= 0 && date == currentDate_ && path == currentPath_)
        return true;

    closeFileLocked();

    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    // An empty directory would yield a relative path, so it is refused as if missing.
    if (directory_.empty())
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    else if (!parent.empty() && std::filesystem::create_directories(parent, ec) && !ec)
        std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);

    if (!ec) {
        // A link planted where the day file goes must not redirect the log, nor a pipe stall it.
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat info {};
        // The fstat check rejects anything that is not a regular file, such as a FIFO the
        // non-blocking open accepted.
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)))
            closeFileLocked();
        if (fd_ >= 0) {
            // Counting starts from the existing size, so appends after a restart still respect the
            // day's caps.
            fileBytes_ = info.st_size;
            fileCapped_ = false;
            fileFull_ = false;
            currentDate_ = date;
            currentPath_ = path;
            // Pruning runs only when a file is newly opened, not for every record.
            pruneLogFiles(parent.string(), std::filesystem::path(path).filename().string());
            return true;
        }
    }

    // A directory that cannot be created counts as a failed open.
    fileEnabled_ = false;
    // With fileEnabled_ cleared, later log() calls no longer try the file.
    std::cout << "Failed to open log file: " << path << '\n';
    return false;
}

} // namespace Velkor
