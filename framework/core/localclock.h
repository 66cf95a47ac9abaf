#pragma once
// The two services COleDateTime takes from the C library, behind one backend per platform:
// a moment's local time, and strftime's expansion of a pattern, as the POSIX C locale
// gives them.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

namespace zem {

// The local time of t in the process's zone (TZ as it is now, read again at each call).
// False when the system cannot tell.
bool LocalTimeOf(std::time_t t, std::tm& out);

// pattern expanded for tm as strftime expands it in the C locale, tm_isdst 0 and no zone
// offset set (%z gives "+0000", %Z the zone's standard name). Nothing when the expansion
// is longer than maxLength bytes.
std::optional<std::string> FormatTime(const std::string& pattern, const std::tm& tm, std::size_t maxLength);

}  // namespace zem
