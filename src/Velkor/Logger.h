#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace Velkor {

enum class Level : std::int32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
    Critical = 5,
    Off = 6,
};

Level levelFromStr(std::string text);
std::string todayDateStr();
const char *levelLabel(Level level);

// Process-wide logger of the device client. Silent unless the environment
// switches a sink on (VELKOR_LOG_LEVEL, VELKOR_LOG_CONSOLE_ENABLED,
// VELKOR_LOG_FILE_ENABLED).
class Logger {
public:
    // A day's file that has reached this size takes only warnings and errors for the rest of the day.
    static constexpr std::int64_t kDayFileCapBytes = 32 * 1024 * 1024;
    // Past this size it takes nothing more, not even warnings and errors.
    static constexpr std::int64_t kDayFileWarningCapBytes = 96 * 1024 * 1024;
    // All day files of the directory together; the oldest are deleted first, the current one never.
    static constexpr std::int64_t kFilesCapBytes = 128 * 1024 * 1024;
    static constexpr std::size_t kKeptFiles = 15;

    static Logger &instance();

    void initFromEnv();
    bool isEnabled(Level level) const;
    void log(Level level, const char *file, unsigned line, std::string_view message);
    void setLevel(Level level);
    Level level() const;

    // Where the daily files go. main() points this beside the application log
    // before the first client exists; tools and tests use the per-user default.
    void setLogDirectory(std::string directory);
    std::string logDirectory() const;
    // $XDG_STATE_HOME/Quillmast/velkor-logs, else ~/.local/state/Quillmast/velkor-logs;
    // empty when neither is known (file logging then fails to open).
    static std::string defaultLogDirectory();

    // Keeps the newest `keep` day files of `directory` and, oldest first, deletes files
    // until the rest fit in `maxTotalBytes`; `current` (a file name) and the newest stay.
    static void pruneLogFiles(const std::string &directory, const std::string &current, std::size_t keep = kKeptFiles,
                              std::int64_t maxTotalBytes = kFilesCapBytes);

    bool ensureFileOpenLocked(const std::string &date);
    static std::string shortFileName(const char *path);

    // The line exactly as written, for a given instant; exposed so the format can be checked.
    static std::string formatLine(Level level, const char *file, unsigned line, std::string_view message,
                                  std::int64_t epochMilliseconds);

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

private:
    Logger();
    ~Logger();

    std::string pathForDateLocked(const std::string &date) const;
    void closeFileLocked();
    void writeFileLocked(Level level, const std::string &text, std::int64_t epochMilliseconds);
    bool appendLocked(const std::string &text);

    mutable std::mutex mutex_;
    // Read without the mutex by isEnabled(); a relaxed atomic keeps that well defined.
    std::atomic<std::int32_t> level_{static_cast<std::int32_t>(Level::Info)};
    bool consoleEnabled_ = false;
    bool fileEnabled_ = false;
    // The open day file (-1: none), what it holds, and whether it has reached its cap.
    int fd_ = -1;
    std::int64_t fileBytes_ = 0;
    bool fileCapped_ = false;
    bool fileFull_ = false;
    std::string currentDate_;
    std::string currentPath_;
    std::string directory_;
};

} // namespace Velkor

#define VELKOR_LOG(lvl, msg)                                                                                           \
    do {                                                                                                               \
        if (::Velkor::Logger::instance().isEnabled(lvl))                                                               \
            ::Velkor::Logger::instance().log(lvl, __FILE__, __LINE__, (msg));                                          \
    } while (0)
