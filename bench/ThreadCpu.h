#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// CPU seconds used so far by this process's threads called `name` (their comm), e.g.
// the transport's "velkor-net"; 0 when there is none.
inline double namedThreadCpuSeconds(const std::string &name)
{
    double seconds = 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name)
            continue;
        std::ifstream stat(task.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised name start at the third; utime and stime are the 14th and 15th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14 || index == 15)
                seconds += std::stod(field) / ticks;
    }
    return seconds;
}
