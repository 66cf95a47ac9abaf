/*
 * Polls the condition against a steady-clock deadline, testing it once before the first sleep and
 * once more after time runs out.
 */
#include "tests/support/waituntil.h"

#include <chrono>
#include <thread>

namespace zemtest {

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zemtest
