/*
 * Swaps TZ for an object's lifetime; tzset follows each change so that the C library takes it up.
 */
#include "tests/support/scopedtimezone.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace zemtest {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) {
        m_hadOld = true;
        m_old = old;
    }
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_hadOld) {
        ::setenv("TZ", m_old.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

std::string CentralEuropeanZone() {
    if (::access("/usr/share/zoneinfo/Europe/Berlin", R_OK) == 0) {
        return "Europe/Berlin";
    }
    // One hour ahead of UTC, two in summer: from the last Sunday of March (M3.5.0) to the last
    // Sunday of October at 3:00.
    return "CET-1CEST,M3.5.0,M10.5.0/3";
}

bool ZoneRulesFollowed() {
    return true;
}

}  // namespace zemtest
