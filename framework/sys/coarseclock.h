#pragma once
// zem::CoarseSteadyNow: std::chrono::steady_clock's time, read for less than its own
// now() costs where the system keeps a cheaper copy of the clock, for code that stamps
// events many thousand times a second and is read by people (how long ago a peer sent).
//
// What a caller may rely on: the value is a steady_clock time point, never later than a
// steady_clock::now() read after it and never earlier than one read before it less the
// system's tick (a few milliseconds; under a second however loaded the system is); it does
// not go back. It cannot fail.

#include <chrono>

namespace zem {

std::chrono::steady_clock::time_point CoarseSteadyNow();

}  // namespace zem
