/*
 * Answers for a platform without these limits: making a DescriptorsUsedUp throws, the two
 * functions report false, and NoFileGrowth keeps its member defaults, so it stays inactive.
 */
#include "tests/support/processlimits.h"

#include <stdexcept>

namespace zemtest {

DescriptorsUsedUp::DescriptorsUsedUp(int) {
    throw std::logic_error("Windows has no descriptor limit of a process's own");
}

DescriptorsUsedUp::~DescriptorsUsedUp() = default;

void DescriptorsUsedUp::Free() {}

NoFileGrowth::NoFileGrowth() = default;

NoFileGrowth::~NoFileGrowth() = default;

bool BecomeNobodyIfRoot() {
    return false;
}

bool LimitAddressSpace(std::size_t) {
    return false;
}

}  // namespace zemtest
