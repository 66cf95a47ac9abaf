/*
 * Keeps one replaceable clock behind a mutex and falls back to std::time while none is set.
 */
#include "util/clock.h"

#include <mutex>
#include <utility>

namespace zem {

namespace {

std::mutex g_clockMutex;
std::function<std::time_t()> g_clock;

}  // namespace

std::time_t ReadClock() {
    std::function<std::time_t()> clock;
    {
        std::lock_guard lock(g_clockMutex);
        // Copied so that the clock is called after the lock is released and may take its time.
        clock = g_clock;
    }
    return clock ? clock() : std::time(nullptr);
}

ScopedClockOverride::ScopedClockOverride(std::function<std::time_t()> clock) {
    std::lock_guard lock(g_clockMutex);
    m_previous = std::exchange(g_clock, std::move(clock));
}

ScopedClockOverride::~ScopedClockOverride() {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(m_previous);
}

}  // namespace zem
