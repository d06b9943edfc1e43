// Peak resident memory over one benchmark: reset the mark before it, read it after.
#pragma once

#include <fstream>
#include <string>
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace bench {

// Resets the mark where the system can (Linux); elsewhere it stays that of the whole run so far.
// Memory that an earlier benchmark freed is given back to the system first: kept by malloc, it
// would take the next benchmark's allocations without raising the mark.
inline void reset_peak_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A line of /proc/self/status in MiB ("VmHWM", the peak, or "VmRSS", the present), or -1.
inline double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return -1;
}

inline double peak_memory_mib() {
    if (const double peak = status_mib("VmHWM"); peak >= 0)
        return peak;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
#else
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}

} // namespace bench
