#pragma once
// Sets the process's time zone (TZ, then tzset) for the object's lifetime and restores the
// previous one afterwards.

#include <string>

namespace zemtest {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_hadOld = false;
    std::string m_old;
};

// A zone with daylight saving, Central European time: "Europe/Berlin" when the zone data
// is installed, else the same rules as a POSIX TZ string.
std::string CentralEuropeanZone();

}  // namespace zemtest
