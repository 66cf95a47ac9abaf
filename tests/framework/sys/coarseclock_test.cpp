#include <gtest/gtest.h>

#include <chrono>

#include "framework/sys/coarseclock.h"

namespace {

using std::chrono::steady_clock;

// The cheap reading is of steady_clock itself, within the tick it may lag by, and does not
// go back: a reading of another clock (the wall clock, the time since boot) would lie far
// outside, as would one in the wrong unit.
TEST(CoarseClockTest, ReadsTheSteadyClockNoLaterThanNowAndNeverBack) {
    steady_clock::time_point previous = zem::CoarseSteadyNow();
    for (int i = 0; i < 1000; ++i) {
        const auto before = steady_clock::now();
        const auto coarse = zem::CoarseSteadyNow();
        const auto after = steady_clock::now();
        ASSERT_LE(coarse, after) << i;
        ASSERT_GE(coarse, before - std::chrono::seconds(1)) << i;
        ASSERT_GE(coarse, previous) << i;
        previous = coarse;
    }
}

}  // namespace
