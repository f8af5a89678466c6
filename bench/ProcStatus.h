#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// A value of /proc/self/status in kB or as a count (VmRSS:, VmHWM:, Threads:); -1 when absent.
inline long procStatus(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

// CPU time the calling thread has used, in seconds.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Time the calling thread has spent runnable but waiting for a CPU, in seconds (the second
// field of its schedstat); 0 where the kernel does not keep it. Cheap enough to call every
// few milliseconds: the file stays open per thread and is read again from its start.
inline double threadRunDelaySeconds()
{
    thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    unsigned long long onCpu = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2)
        return 0;
    return double(waiting) / 1e9;
}

// CPU time the whole process has used, in seconds.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
