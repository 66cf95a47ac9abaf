#pragma once
// The clock the date helpers read "now" from: the C library's time, unless a test has put
// a clock of its own in its place.

#include <ctime>
#include <functional>

namespace zem {

// The current time in whole seconds since 1 January 1970 UTC.
std::time_t ReadClock();

// For tests: while the object lives, ReadClock answers with clock() instead of time. Objects
// nest; each restores the clock that was in place when it was made. Any thread may read the
// clock meanwhile.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(std::function<std::time_t()> clock);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

private:
    std::function<std::time_t()> m_previous;
};

}  // namespace zem
