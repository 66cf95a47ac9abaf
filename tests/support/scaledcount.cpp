/*
 * Multiplies a test's base count by the whole number in ZEMTEST_SCALE.
 */
#include "tests/support/scaledcount.h"

#include <cstdlib>

namespace zemtest {

int ScaledCount(int base) {
    const char* scale = std::getenv("ZEMTEST_SCALE");
    const long factor = scale != nullptr ? std::strtol(scale, nullptr, 10) : 1;
    // Text without a number gives 0 and so leaves base, as does 5000.
    return factor > 1 && factor <= 1000 ? base * static_cast<int>(factor) : base;
}

}  // namespace zemtest
