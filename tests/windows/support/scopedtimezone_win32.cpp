/*
 * Sets TZ for the object's lifetime and puts the earlier value back, or removes the variable,
 * calling _tzset after each change so that the runtime takes it up.
 */
#include <cstdlib>
#include <ctime>

#include "tests/support/scopedtimezone.h"

namespace zemtest {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) {
        m_hadOld = true;
        m_old = old;
    }
    ::_putenv_s("TZ", tz.c_str());
    ::_tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // An empty value removes the variable.
    ::_putenv_s("TZ", m_hadOld ? m_old.c_str() : "");
    ::_tzset();
}

std::string CentralEuropeanZone() {
    return "CET-1CEST,M3.5.0,M10.5.0/3";
}

bool ZoneRulesFollowed() {
    return false;
}

}  // namespace zemtest
