// The system's cheaper counters (GetTickCount64) count from another origin than
// steady_clock, so the precise clock is read.
#include "framework/sys/coarseclock.h"

namespace zem {

std::chrono::steady_clock::time_point CoarseSteadyNow() {
    return std::chrono::steady_clock::now();
}

}  // namespace zem
