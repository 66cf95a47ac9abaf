/*
 * The variant for a system without fork: CanFork answers false, construction throws kNoFork, and
 * the other calls return their failure values without doing anything.
 */
#include "tests/support/forkedchild.h"

#include <stdexcept>

namespace zemtest {

bool CanFork() {
    return false;
}

ForkedChild::ForkedChild(const std::function<int(ForkedChild&)>&) {
    throw std::runtime_error(kNoFork);
}

ForkedChild::~ForkedChild() = default;

bool ForkedChild::Send(int) {
    return false;
}

bool ForkedChild::Receive(int&) {
    return false;
}

int ForkedChild::Wait() {
    return -1;
}

long ForkedChild::CpuMilliseconds() const {
    return -1;
}

}  // namespace zemtest
