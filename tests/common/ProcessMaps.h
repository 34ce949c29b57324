// Whether a file (a shared library's name) is mapped into this process:
// what tests of libraries opened on first use look at.
#pragma once
#include <fstream>
#include <string>

namespace vtest {

inline bool MappedInProcess(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace vtest
