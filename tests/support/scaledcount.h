#pragma once
// The size of a load test's run. Plain C++, for every platform's tests.

namespace zemtest {

// How many rounds a load test runs: base, multiplied by ZEMTEST_SCALE when that holds a
// whole number above 1 (make reliability runs the long versions so).
int ScaledCount(int base);

}  // namespace zemtest
