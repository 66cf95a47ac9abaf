/*
 * Converts between calendar components and the OLE day number, and compares and formats such
 * values. All building from components goes through SetDateTime, which accepts or rejects them as
 * a whole. All reading goes the other way through Decompose, which works out every component
 * afresh from m_dt: the getters reach it through Component, and Format calls it directly. Since
 * m_dt is public and may hold anything, Decompose checks its range again, whatever the status
 * says.
 */
#include "framework/core/oledatetime.h"

#include <cmath>
#include <optional>
#include <string>

#include "framework/core/civildays.h"
#include "framework/core/localclock.h"

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

using zem::Civil;
using zem::CivilFromDays;
using zem::DaysFromCivil;

// The civil-day functions count from 1 January 1970, so subtracting this moves a day to the OLE
// count. The accepted days run from -657434 to 2958465.
constexpr long long kZeroDate = DaysFromCivil(1899, 12, 30);
constexpr long long kFirstDay = DaysFromCivil(kMinYear, 1, 1) - kZeroDate;
constexpr long long kLastDay = DaysFromCivil(kMaxYear, 12, 31) - kZeroDate;

constexpr bool IsLeapYear(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int DaysInMonth(long long y, int m) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The day number (days from the zero date) of a date that passes the acceptance rule.
bool DayNumber(int nYear, int nMonth, int nDay, long long& day) {
    if (nYear == 0 && nMonth == 0 && nDay == 0) {
        day = 0;
        return true;
    }
    if (nYear < kMinYear || nYear > kMaxYear || nMonth < 1 || nMonth > 12 || nDay < 1 ||
        nDay > DaysInMonth(nYear, nMonth)) {
        return false;
    }
    day = DaysFromCivil(nYear, nMonth, nDay) - kZeroDate;
    return true;
}

bool IsTimeOfDay(int nHour, int nMin, int nSec) {
    return nHour >= 0 && nHour <= 23 && nMin >= 0 && nMin <= 59 && nSec >= 0 && nSec <= 59;
}

// The moment as a number that grows with time also before the zero date, where the OLE
// number's fraction runs the other way.
double Linear(double dt) {
    const double day = std::trunc(dt);
    return day + std::fabs(dt - day);
}

}  // namespace

COleDateTime::COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
    SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
}

COleDateTime::COleDateTime(std::time_t tSeconds) {
    std::tm local{};
    if (!zem::LocalTimeOf(tSeconds, local)) {
        m_status = invalid;
        return;
    }
    // Widened before 1900 is added, since tm_year may lie near the top of int.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < kMinYear || year > kMaxYear) {
        m_status = invalid;
        return;
    }
    SetDateTime(static_cast<int>(year), local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec > 59 ? 59 : local.tm_sec);
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
    long long day = 0;
    if (!DayNumber(nYear, nMonth, nDay, day) || !IsTimeOfDay(nHour, nMin, nSec)) {
        m_dt = 0.0;
        m_status = invalid;
        return 1;
    }
    const double fraction = static_cast<double>(nHour * 3600 + nMin * 60 + nSec) / kSecondsPerDay;
    const double whole = static_cast<double>(day);
    // For a negative day the time is subtracted, so that truncation still yields the day. 18:00 on
    // day -1 is 64800 / 86400 = 0.75, stored as -1.75; adding it would give -0.25, which reads as
    // 06:00 on day 0.
    m_dt = day >= 0 ? whole + fraction : whole - fraction;
    m_status = valid;
    return 0;
}

int COleDateTime::SetDate(int nYear, int nMonth, int nDay) {
    return SetDateTime(nYear, nMonth, nDay, 0, 0, 0);
}

int COleDateTime::SetTime(int nHour, int nMin, int nSec) {
    return SetDateTime(1899, 12, 30, nHour, nMin, nSec);
}

// The lower bound is a whole day below kFirstDay because times on a negative day reach downwards:
// 18:00 on the first day is kFirstDay - 0.75.
bool COleDateTime::Decompose(Parts& parts) const {
    // Checked on the double first, so that the conversion to an integer is defined.
    if (!std::isfinite(m_dt) || m_dt <= static_cast<double>(kFirstDay - 1) ||
        m_dt >= static_cast<double>(kLastDay + 1)) {
        return false;
    }
    const double whole = std::trunc(m_dt);
    long long day = static_cast<long long>(whole);
    long long seconds = std::llround(std::fabs(m_dt - whole) * kSecondsPerDay);
    // Rounding can fill up the day: 23:59:59.6 rounds to 86400 seconds and becomes 00:00:00 of the
    // next day. Adding one is right for negative days too, as the integer part is the calendar
    // day.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    // Needed again after the carry, which can push the last half second of 31 December 9999 past
    // kLastDay.
    if (day < kFirstDay || day > kLastDay) {
        return false;
    }
    const long long absolute = day + kZeroDate;
    const Civil civil = CivilFromDays(absolute);
    parts.year = static_cast<int>(civil.year);
    parts.month = civil.month;
    parts.day = civil.day;
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    // 1 January 1970 was a Thursday (5 when Sunday is 1).
    parts.dayOfWeek = static_cast<int>(((absolute + 4) % 7 + 7) % 7) + 1;
    parts.dayOfYear = static_cast<int>(absolute - DaysFromCivil(civil.year, 1, 1)) + 1;
    return true;
}

// The pointer to member lets all getters share one validity check and one conversion.
int COleDateTime::Component(int Parts::*member) const {
    Parts parts{};
    if (m_status != valid || !Decompose(parts)) {
        return -1;
    }
    return parts.*member;
}

int COleDateTime::GetYear() const {
    return Component(&Parts::year);
}
int COleDateTime::GetMonth() const {
    return Component(&Parts::month);
}
int COleDateTime::GetDay() const {
    return Component(&Parts::day);
}
int COleDateTime::GetHour() const {
    return Component(&Parts::hour);
}
int COleDateTime::GetMinute() const {
    return Component(&Parts::minute);
}
int COleDateTime::GetSecond() const {
    return Component(&Parts::second);
}
int COleDateTime::GetDayOfWeek() const {
    return Component(&Parts::dayOfWeek);
}
int COleDateTime::GetDayOfYear() const {
    return Component(&Parts::dayOfYear);
}

CString COleDateTime::Format(const char* pszFormat) const {
    // Tested first, because the check below would report a null value as "Invalid DateTime".
    if (m_status == null) {
        return CString();
    }
    Parts parts{};
    if (m_status != valid || !Decompose(parts)) {
        return CString("Invalid DateTime");
    }
    std::tm tm{};
    tm.tm_year = parts.year - 1900;
    tm.tm_mon = parts.month - 1;
    tm.tm_mday = parts.day;
    tm.tm_hour = parts.hour;
    tm.tm_min = parts.minute;
    tm.tm_sec = parts.second;
    tm.tm_wday = parts.dayOfWeek - 1;
    tm.tm_yday = parts.dayOfYear - 1;
    tm.tm_isdst = 0;

    std::optional<std::string> text = zem::FormatTime(pszFormat ? pszFormat : "", tm, kMaxFormatLength);
    return text ? CString(std::move(*text)) : CString();
}

bool operator==(const COleDateTime& a, const COleDateTime& b) {
    if (a.m_status != b.m_status) {
        return false;
    }
    // Two values that are both invalid or both null are equal, whatever their m_dt holds.
    return a.m_status != COleDateTime::valid || Linear(a.m_dt) == Linear(b.m_dt);
}

std::partial_ordering operator<=>(const COleDateTime& a, const COleDateTime& b) {
    if (a.m_status != COleDateTime::valid || b.m_status != COleDateTime::valid) {
        return std::partial_ordering::unordered;
    }
    // A valid status with a NaN in m_dt still compares as unordered, by the rule for doubles.
    return Linear(a.m_dt) <=> Linear(b.m_dt);
}
