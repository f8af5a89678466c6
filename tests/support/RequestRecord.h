#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qmtest {

// What the simulated radios were asked, in arrival order; filled from the simulators' threads.
struct RequestRecord {
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex);
        return received;
    }
    void add(const std::string &line)
    {
        std::lock_guard lock(mutex);
        received.push_back(line);
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        received.clear();
    }
    mutable std::mutex mutex;
    std::vector<std::string> received;
};

} // namespace qmtest
