#pragma once

#include <fstream>
#include <string>

#include <ctime>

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
