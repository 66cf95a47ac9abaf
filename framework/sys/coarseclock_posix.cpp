// The kernel's copy of the monotonic clock as of its last tick, which steady_clock reads
// precisely: the same clock, read from the shared page without reading the time stamp
// counter.
#include "framework/sys/coarseclock.h"

#include <ctime>

namespace zem {

std::chrono::steady_clock::time_point CoarseSteadyNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

}  // namespace zem
