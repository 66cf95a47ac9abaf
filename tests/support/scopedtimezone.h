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

// Whether the C runtime follows the zone above, daylight saving included. The Windows
// build's runtime (msvcrt) does not: it ignores the rule part of a POSIX TZ and reads
// "Europe/Berlin" as UTC. A test that needs the zone skips with kNoZoneRules then.
bool ZoneRulesFollowed();
inline constexpr char kNoZoneRules[] =
    "the C runtime ignores the rule part of a POSIX TZ (CET-1CEST,M3.5.0,M10.5.0/3) and reads Europe/Berlin as UTC";

}  // namespace zemtest
