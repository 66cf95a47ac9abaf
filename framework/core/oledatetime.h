#pragma once
// COleDateTime: the framework's date-time value, an OLE Automation date with a status.
//
// The number. m_dt counts days from 30 December 1899 00:00:00; its fraction is the time of
// day. Days before that date count as the OLE format has them: the integer part is the day
// (negative) and the fraction, taken as a positive magnitude, is still the time of day, so
// -1.25 is 29 December 1899 06:00:00 and -0.25 is the same moment as 0.25. The calendar is
// the Gregorian one throughout, also before its introduction. A value is read to the nearest
// second. The number of a value that is not valid carries no meaning.
//
// The status. A value is valid, invalid or null. The default value is 0 (30 December 1899
// 00:00:00), valid. Nothing ever makes a value null except SetStatus.
//
// Acceptance rule for components. Built from year, month, day, hour, minute and second, a
// value is valid exactly when
//   - the year is 100 to 9999, taken literally (two-digit years are not mapped to any
//     century: year 5 is invalid, not 2005), the month 1 to 12 and the day 1 to the length
//     of that month (29 February only in leap years);
//     or year, month and day are all 0, which stands for the zero date, 30 December 1899:
//     a time built without a date is that time of day on the zero date, the same value
//     SetTime gives;
//   - and the hour is 0 to 23, the minute 0 to 59 and the second 0 to 59.
// Everything else is invalid: nothing overflows into the next unit (32 January is not
// 1 February, 24:00:00 is not midnight of the next day). The valid values therefore run
// from 1 January 100 00:00:00 to 31 December 9999 23:59:59.

#include <compare>
#include <ctime>

#include "framework/core/cstring.h"

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;
    // Valid when the components pass the acceptance rule above; invalid (with m_dt 0)
    // otherwise.
    COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
    // The moment tSeconds (seconds since 1 January 1970 UTC) in local calendar time, under
    // the time zone and daylight-saving rules in force (TZ is read again on every call, as
    // localtime does). Invalid when the local-time conversion fails or its year lies outside
    // 100 to 9999. A leap second (23:59:60, reported only by zones that count them) reads as
    // 23:59:59, since the value has no room for it.
    explicit COleDateTime(std::time_t tSeconds);

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // Both set the value by the acceptance rule and its status with it: 0 when the result is
    // valid, 1 when it is invalid. SetDate gives the date at 00:00:00; SetTime gives the time
    // of day on 30 December 1899. SetDateTime takes all six components.
    int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
    int SetDate(int nYear, int nMonth, int nDay);
    int SetTime(int nHour, int nMin, int nSec);

    // The components of a valid value; -1 when the value is not valid, or when m_dt (set
    // directly) is not a number or lies outside the range of valid values.
    int GetYear() const;
    int GetMonth() const;      // 1..12
    int GetDay() const;        // 1..31
    int GetHour() const;       // 0..23
    int GetMinute() const;     // 0..59
    int GetSecond() const;     // 0..59
    int GetDayOfWeek() const;  // 1 (Sunday) .. 7 (Saturday)
    int GetDayOfYear() const;  // 1..366

    // The pattern expanded by strftime with the value's components, weekday and day of the
    // year, and daylight saving marked as not in force. The value carries no time zone, so
    // %z gives +0000, while %Z gives the standard-time name of the process's own zone (the
    // one TZ names at the call, "CET" also for a summer date), which says nothing of the
    // value. A value that is not valid, or whose m_dt cannot be read as a date, gives
    // "Invalid DateTime"; a null value gives the empty text. The output holds at most
    // kMaxFormatLength bytes: a longer expansion (a pattern such as "%2147483647Y" asks
    // for gigabytes) gives the empty text, as a failed strftime does.
    static constexpr int kMaxFormatLength = 4096;
    CString Format(const char* pszFormat) const;

    // Equal when both have the same status and, when valid, denote the same moment (so -0.25
    // equals 0.25). Ordering compares moments; a value that is not valid is unordered.
    friend bool operator==(const COleDateTime& a, const COleDateTime& b);
    friend std::partial_ordering operator<=>(const COleDateTime& a, const COleDateTime& b);

    double m_dt = 0.0;

private:
    struct Parts {
        int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
    };
    // False when m_dt cannot be read as a date within the valid range.
    bool Decompose(Parts& parts) const;
    int Component(int Parts::*member) const;

    DateTimeStatus m_status = valid;
};
