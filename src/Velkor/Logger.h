#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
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
    static Logger &instance();

    void initFromEnv();
    bool isEnabled(Level level) const;
    void log(Level level, const char *file, unsigned line, std::string_view message);
    void setLevel(Level level);
    Level level() const;

    // Where the daily files go. main() points this beside the application log
    // before the first client exists; the compiled-in default serves tools and tests.
    void setLogDirectory(std::string directory);
    std::string logDirectory() const;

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

    mutable std::mutex mutex_;
    // Read without the mutex by isEnabled(); a relaxed atomic keeps that well defined.
    std::atomic<std::int32_t> level_{static_cast<std::int32_t>(Level::Info)};
    bool consoleEnabled_ = false;
    bool fileEnabled_ = false;
    std::ofstream file_;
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
