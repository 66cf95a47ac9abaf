/*
 * Gives local times and expands strftime patterns without depending on the runtime's limits.
 * LocalTimeOf asks the runtime first and falls back on StandardTimeOf for moments it refuses.
 * FormatTime runs one Expansion over the pattern: Expand parses each directive, Conversion picks
 * the value, and Number, Text and Nested shape it on the way to Put, which enforces the length
 * limit. A false from Put travels back up through all of them, and FormatTime then drops the
 * partial text. The zone's offset and name come from the runtime's process-wide _timezone and
 * _tzname.
 */
#include "framework/core/localclock.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "framework/core/civildays.h"

// The Windows runtime's strftime knows neither the C99 and POSIX conversions (%u, %V, %e,
// %F, ...) nor "+0000" for %z, and refuses what it does not know; its localtime converts
// only the years 1970 to 3000. Both are written out here as the POSIX C locale has them.

namespace zem {

namespace {

constexpr long long kSecondsPerDay = 86400;

// Division rounded down, where C++ rounds towards zero. FloorDiv(-1, 86400) is 0 - 1 = -1, so the
// last second before 1970 falls on day -1 and the seconds left over stay within 0 to 86399.
long long FloorDiv(long long a, long long b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Outside the runtime's years: the zone's standard offset, which is all it knows of them.
bool StandardTimeOf(std::time_t t, std::tm& out) {
    // Far beyond any year a date can hold; keeps the arithmetic below in range.
    constexpr long long kLimit = 400LL * 1000 * 366 * kSecondsPerDay;
    // _timezone counts seconds west of UTC, positive for the Americas, so it is subtracted to get
    // local time. LocalTimeOf has called _tzset before coming here.
    const long long westOfUtc = _timezone;
    const long long local = static_cast<long long>(t) - westOfUtc;
    if (local > kLimit || local < -kLimit) {
        return false;
    }
    const long long days = FloorDiv(local, kSecondsPerDay);
    const long long seconds = local - days * kSecondsPerDay;
    const Civil civil = CivilFromDays(days);
    const long long year = civil.year;
    if (year - 1900 < -2147483647LL || year - 1900 > 2147483647LL) {
        return false;
    }
    out = std::tm{};
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = civil.month - 1;
    out.tm_mday = civil.day;
    out.tm_hour = static_cast<int>(seconds / 3600);
    out.tm_min = static_cast<int>(seconds / 60 % 60);
    out.tm_sec = static_cast<int>(seconds % 60);
    // 1 January 1970 was a Thursday.
    out.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);
    out.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
    out.tm_isdst = 0;
    return true;
}

constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

// p(y) is the weekday of 31 December of year y, with Sunday as 0. A year has 53 weeks when it ends
// on a Thursday, or when the year before ended on a Wednesday, so that it starts on a Thursday.
// For 2020, p is 2510 % 7 = 4, hence 53.
long long WeeksInIsoYear(long long y) {
    const auto p = [](long long year) { return ((year + year / 4 - year / 100 + year / 400) % 7 + 7) % 7; };
    return p(y) == 4 || p(y - 1) == 3 ? 53 : 52;
}

// The ISO 8601 week and the year it belongs to.
void IsoWeek(const std::tm& tm, long long& isoYear, int& week) {
    const long long year = tm.tm_year + 1900LL;
    const int weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    // The result can fall outside the year at both ends. Friday 1 January 2021 gives (0 + 1 - 5 +
    // 10) / 7 = 0, which becomes week 53 of 2020. Tuesday 31 December 2024 gives (365 + 1 - 2 +
    // 10) / 7 = 53, more than the 52 weeks of 2024, which becomes week 1 of 2025.
    long long w = (tm.tm_yday + 1 - weekday + 10) / 7;
    isoYear = year;
    if (w < 1) {
        isoYear = year - 1;
        w = WeeksInIsoYear(isoYear);
    } else if (w > WeeksInIsoYear(year)) {
        isoYear = year + 1;
        w = 1;
    }
    week = static_cast<int>(w);
}

// Holds the caller's tm by reference, so that tm must outlive the object. The output gathers in
// m_out across nested calls, which makes the limit count for the whole result and not for each
// directive.
class Expansion {
public:
    Expansion(const std::tm& tm, std::size_t maxLength) : m_tm(tm), m_max(maxLength) {}

    // Reads each directive as '%', flags, width, an optional E or O, and the conversion letter.
    // The index is local, so a nested call does not disturb the position in the outer pattern.
    bool Expand(const std::string& pattern) {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '%') {
                if (!Put(std::string(1, pattern[i]))) {
                    return false;
                }
                continue;
            }
            // The position of the '%' is kept so that an unknown or cut-off directive can be
            // copied out as written.
            const std::size_t start = i++;
            char pad = 0;
            bool upper = false;
            bool swap = false;
            for (; i < pattern.size() && std::string("_-0^#").find(pattern[i]) != std::string::npos; ++i) {
                if (pattern[i] == '^') {
                    upper = true;
                } else if (pattern[i] == '#') {
                    swap = true;
                } else {
                    // Of several padding flags the last one wins.
                    pad = pattern[i];
                }
            }
            std::size_t width = 0;
            for (; i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])); ++i) {
                width = width * 10 + static_cast<std::size_t>(pattern[i] - '0');
                // Stops at the first digit that takes the width past the limit, which also keeps
                // the multiplication from overflowing. With a limit of 4096, "%2147483647Y" ends
                // at 21474.
                if (width > m_max) {
                    return false;
                }
            }
            // The E and O modifiers are accepted and have no effect on the conversion.
            if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) {
                ++i;
            }
            if (i >= pattern.size()) {
                return Put(pattern.substr(start));
            }
            if (!Conversion(pattern[i], pad, width, upper, swap, pattern.substr(start, i + 1 - start))) {
                return false;
            }
        }
        return true;
    }

    std::string Take() { return std::move(m_out); }

private:
    bool Put(const std::string& text) {
        // Checked before appending, so m_out never exceeds m_max, not even for a moment.
        if (m_out.size() + text.size() > m_max) {
            return false;
        }
        m_out += text;
        return true;
    }

    // A number at least digits wide, padded with zeros unless the flags say otherwise.
    bool Number(long long value, int digits, char pad, std::size_t width, char defaultPad = '0') {
        // A fill of 0 means no padding, which is what the '-' flag asks for.
        const char fill = pad == 0 ? defaultPad : pad == '_' ? ' ' : pad == '0' ? '0' : 0;
        std::string text = std::to_string(value < 0 ? -value : value);
        // A given width replaces the conversion's own digit count, even when it is smaller: day 5
        // is "05" with %d but "5" with %1d.
        const std::size_t least = width != 0 ? width : static_cast<std::size_t>(digits);
        const std::size_t sign = value < 0 ? 1 : 0;
        if (fill != 0 && text.size() + sign < least) {
            // Room is left for the sign. For -5 at width 4, zeros make "005" and the sign goes in
            // front, "-005"; blanks make "  5" and the sign goes next to the digit, "  -5".
            text.insert(0, least - text.size() - sign, fill);
        }
        if (value < 0) {
            text.insert(fill == '0' ? 0 : text.find_first_not_of(' '), 1, '-');
        }
        return Put(text);
    }

    // Both flags give upper case here; a conversion for which '#' means something else, or
    // nothing, passes swap as false.
    bool Text(std::string text, char pad, std::size_t width, bool upper, bool swap) {
        for (char& c : text) {
            if (upper || swap) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        if (text.size() < width) {
            text.insert(0, width - text.size(), pad == '0' ? '0' : ' ');
        }
        return Put(text);
    }

    // The flags and width of the outer directive are not handed on to the parts.
    bool Nested(const char* pattern) { return Expand(pattern); }

    bool Conversion(char c, char pad, std::size_t width, bool upper, bool swap, const std::string& directive) {
        const std::tm& tm = m_tm;
        const long long year = tm.tm_year + 1900LL;
        const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        // These two guard the name tables: an index outside them prints "?" instead of reading
        // past the array.
        const bool validDay = tm.tm_wday >= 0 && tm.tm_wday <= 6;
        const bool validMonth = tm.tm_mon >= 0 && tm.tm_mon <= 11;
        switch (c) {
        case 'a':
            return Text(validDay ? std::string(kDays[tm.tm_wday], 3) : "?", pad, width, upper, swap);
        case 'A':
            return Text(validDay ? kDays[tm.tm_wday] : "?", pad, width, upper, swap);
        case 'b':
        case 'h':
            return Text(validMonth ? std::string(kMonths[tm.tm_mon], 3) : "?", pad, width, upper, swap);
        case 'B':
            return Text(validMonth ? kMonths[tm.tm_mon] : "?", pad, width, upper, swap);
        case 'c':
            return Nested("%a %b %e %H:%M:%S %Y");
        case 'C':
            return Number(FloorDiv(year, 100), 2, pad, width);
        case 'd':
            return Number(tm.tm_mday, 2, pad, width);
        case 'D':
            return Nested("%m/%d/%y");
        case 'e':
            return Number(tm.tm_mday, 2, pad, width, ' ');
        case 'F':
            // Width and padding apply to the year alone, and && writes the rest only if the year
            // fitted.
            return Number(year, 4, pad, width) && Nested("-%m-%d");
        case 'g':
        case 'G': {
            long long isoYear = 0;
            int week = 0;
            IsoWeek(tm, isoYear, week);
            return c == 'G' ? Number(isoYear, 1, pad, width) : Number((isoYear % 100 + 100) % 100, 2, pad, width);
        }
        case 'H':
            return Number(tm.tm_hour, 2, pad, width);
        case 'I':
            return Number(hour12, 2, pad, width);
        case 'j':
            return Number(tm.tm_yday + 1, 3, pad, width);
        case 'k':
            return Number(tm.tm_hour, 2, pad, width, ' ');
        case 'l':
            return Number(hour12, 2, pad, width, ' ');
        case 'm':
            return Number(tm.tm_mon + 1, 2, pad, width);
        case 'M':
            return Number(tm.tm_min, 2, pad, width);
        case 'n':
            return Put("\n");
        case 'p':
            return Text(tm.tm_hour < 12 ? "AM" : "PM", pad, width, false, false);
        case 'P':
            return Text(tm.tm_hour < 12 ? "am" : "pm", pad, width, false, false);
        case 'r':
            return Nested("%I:%M:%S %p");
        case 'R':
            return Nested("%H:%M");
        case 's': {
            const long long westOfUtc = _timezone;
            const long long days = DaysFromCivil(year, tm.tm_mon + 1, tm.tm_mday);
            // Turns the fields, taken as standard time, back into UTC seconds. One hour east of
            // UTC, _timezone is -3600, so 1 January 1970 01:00:00 gives 3600 - 3600 = 0.
            return Number(days * kSecondsPerDay + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + westOfUtc, 1, pad,
                          width);
        }
        case 'S':
            return Number(tm.tm_sec, 2, pad, width);
        case 't':
            return Put("\t");
        case 'T':
            return Nested("%H:%M:%S");
        case 'u':
            return Number(tm.tm_wday == 0 ? 7 : tm.tm_wday, 1, pad, width);
        case 'U':
            // Weeks start on Sunday, and days before the first Sunday are week 0: a 1 January that
            // is a Sunday gives 7 / 7 = 1, a Friday gives 2 / 7 = 0.
            return Number((tm.tm_yday + 7 - tm.tm_wday) / 7, 2, pad, width);
        case 'V': {
            long long isoYear = 0;
            int week = 0;
            IsoWeek(tm, isoYear, week);
            return Number(week, 2, pad, width);
        }
        case 'w':
            return Number(tm.tm_wday, 1, pad, width);
        case 'W':
            // The same count with weeks starting on Monday; (tm_wday + 6) % 7 renumbers the days
            // so that Monday is 0 and Sunday 6.
            return Number((tm.tm_yday + 7 - (tm.tm_wday + 6) % 7) / 7, 2, pad, width);
        case 'x':
            return Nested("%m/%d/%y");
        case 'X':
            return Nested("%H:%M:%S");
        case 'y':
            return Number((year % 100 + 100) % 100, 2, pad, width);
        case 'Y':
            return Number(year, 1, pad, width);
        case 'z':
            return Put("+0000");
        case 'Z': {
            std::string text(_tzname[0] != nullptr ? _tzname[0] : "");
            // For the zone name '#' means lower case. With '^' as well, Text raises it again, so
            // '^' wins.
            if (swap) {
                for (char& ch : text) {
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                }
            }
            return Text(text, pad, width, upper, false);
        }
        case '%':
            return Put("%");
        default:
            // What no conversion names stays as written.
            return Put(directive);
        }
    }

    const std::tm& m_tm;
    std::size_t m_max;
    std::string m_out;
};

}  // namespace

bool LocalTimeOf(std::time_t t, std::tm& out) {
    ::_tzset();
    const __time64_t t64 = t;
    if (::_localtime64_s(&out, &t64) == 0) {
        return true;
    }
    return StandardTimeOf(t, out);
}

std::optional<std::string> FormatTime(const std::string& pattern, const std::tm& tm, std::size_t maxLength) {
    Expansion expansion(tm, maxLength);
    if (!expansion.Expand(pattern)) {
        return std::nullopt;
    }
    return expansion.Take();
}

}  // namespace zem
