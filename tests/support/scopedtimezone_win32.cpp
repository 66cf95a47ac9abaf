#include <ctime>

#include "tests/support/scopedtimezone.h"

namespace zemtest {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) : m_variable(std::in_place, "TZ", tz.c_str()) {
    ::_tzset();
}

// The zone is read again only once the variable is back.
ScopedTimeZone::~ScopedTimeZone() {
    m_variable.reset();
    ::_tzset();
}

std::string CentralEuropeanZone() {
    return "CET-1CEST,M3.5.0,M10.5.0/3";
}

bool ZoneRulesFollowed() {
    return false;
}

}  // namespace zemtest
