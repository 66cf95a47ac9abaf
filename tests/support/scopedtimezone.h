#pragma once
// Sets the process's time zone (TZ, then tzset) for the object's lifetime and restores the
// previous one afterwards.

#include <optional>
#include <string>

#include "tests/support/scopedenv.h"

namespace zemtest {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_variable;
};

// A zone with daylight saving, Central European time: "Europe/Berlin" when the zone data
// is installed, else the same rules as a POSIX TZ string.
std::string CentralEuropeanZone();

}  // namespace zemtest
