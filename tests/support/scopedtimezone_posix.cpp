#include "tests/support/scopedtimezone.h"

#include <unistd.h>

#include <ctime>

namespace zemtest {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) : m_variable(std::in_place, "TZ", tz.c_str()) {
    ::tzset();
}

// The zone is read again only once the variable is back.
ScopedTimeZone::~ScopedTimeZone() {
    m_variable.reset();
    ::tzset();
}

std::string CentralEuropeanZone() {
    if (::access("/usr/share/zoneinfo/Europe/Berlin", R_OK) == 0) {
        return "Europe/Berlin";
    }
    return "CET-1CEST,M3.5.0,M10.5.0/3";
}

bool ZoneRulesFollowed() {
    return true;
}

}  // namespace zemtest
