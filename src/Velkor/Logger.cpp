#include "Logger.h"

#include "ControlEscape.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#ifndef VELKOR_DEFAULT_LOG_DIR
#define VELKOR_DEFAULT_LOG_DIR "/tmp/velkor-logs"
#endif

namespace Velkor {

namespace {

bool localTime(std::time_t seconds, std::tm &out)
{
    return localtime_r(&seconds, &out) != nullptr;
}

std::string formatDate(const std::tm &tm, const char *pattern)
{
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, n);
}

} // namespace

Level levelFromStr(std::string text)
{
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
    return Level::Info;
}

std::string todayDateStr()
{
    std::tm tm{};
    if (!localTime(std::time(nullptr), tm))
        return {};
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
        return "OFF";
    }
}

Logger &Logger::instance()
{
    static Logger logger;
    return logger;
}

Logger::Logger() : directory_(VELKOR_DEFAULT_LOG_DIR)
{
}

Logger::~Logger()
{
    if (file_.is_open())
        file_.close();
}

void Logger::initFromEnv()
{
    std::lock_guard lock(mutex_);
    if (const char *value = std::getenv("VELKOR_LOG_LEVEL"))
        level_.store(static_cast<std::int32_t>(levelFromStr(value)), std::memory_order_relaxed);
    if (const char *value = std::getenv("VELKOR_LOG_CONSOLE_ENABLED"))
        consoleEnabled_ = std::string_view(value) == "1";
    if (const char *value = std::getenv("VELKOR_LOG_FILE_ENABLED"))
        fileEnabled_ = std::string_view(value) == "1";
    ensureFileOpenLocked(todayDateStr());
}

bool Logger::isEnabled(Level level) const
{
    const auto threshold = level_.load(std::memory_order_relaxed);
    return threshold != static_cast<std::int32_t>(Level::Off) && static_cast<std::int32_t>(level) >= threshold;
}

void Logger::setLevel(Level level)
{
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
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm tm{};
    std::string text;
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
    if (!isEnabled(level))
        return;

    const auto now = std::chrono::system_clock::now();
    const auto epochMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::string text = formatLine(level, file, line, message, epochMs);

    if (consoleEnabled_) {
        if (level <= Level::Info)
            std::cout << text << '\n';
        else
            std::cerr << text << '\n';
    }
    if (fileEnabled_) {
        if (ensureFileOpenLocked(todayDateStr())) {
            file_ << text << '\n';
            file_.flush();
        } else {
            std::cout << "Failed to open log file: returning " << currentPath_ << '\n';
        }
    }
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
    if (file_.is_open() && date == currentDate_ && path == currentPath_)
        return true;

    if (file_.is_open()) {
        file_.flush();
        file_.close();
    }

    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);

    if (!ec) {
        file_.open(path, std::ios::out | std::ios::app);
        if (file_.is_open()) {
            file_.clear();
            currentDate_ = date;
            currentPath_ = path;
            return true;
        }
    }

    // A directory that cannot be created counts as a failed open.
    fileEnabled_ = false;
    std::cout << "Failed to open log file: " << path << '\n';
    return false;
}

} // namespace Velkor
