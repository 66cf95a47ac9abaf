#include "framework/core/localclock.h"

namespace zem {

bool LocalTimeOf(std::time_t t, std::tm& out) {
    // localtime_r, unlike localtime, need not look at TZ again; tzset makes a changed zone
    // count as it would for localtime.
    ::tzset();
    return ::localtime_r(&t, &out) != nullptr;
}

std::optional<std::string> FormatTime(const std::string& pattern, const std::tm& tm, std::size_t maxLength) {
    // strftime answers 0 both for an empty result and for a buffer that is too small. The
    // extra blank at the end makes every complete result non-empty, so 0 always means "too
    // long"; the buffer holds the longest result, its blank and the terminating zero.
    const std::string withBlank = pattern + ' ';
    std::string out(maxLength + 2, '\0');
    const std::size_t n = std::strftime(out.data(), out.size(), withBlank.c_str(), &tm);
    if (n == 0) {
        return std::nullopt;
    }
    out.resize(n - 1);
    return out;
}

}  // namespace zem
