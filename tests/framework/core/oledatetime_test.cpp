/*
 * Pins down COleDateTime by checking its two faces against each other: the double in m_dt, which
 * counts days from 30 December 1899 with the time of day as a fraction, and the calendar fields
 * read back from it. Value-parameterised suites feed tables of components, patterns or clock
 * seconds through one check each, while plain tests sweep whole ranges or probe single rules.
 * ExpectComponents is the shared check, and six times -1 is its way of saying that a value has no
 * readable date. Tests that depend on local time set a zone for their own scope first, and skip
 * where the platform cannot supply the zone rules they need.
 */
#include "framework/core/oledatetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scopedtimezone.h"

namespace {

// Serves both as constructor input and as expected result. It holds plain ints without any check,
// so a table can carry impossible dates such as month 13 and also the -1 that the getters give for
// a value without a date.
struct Components {
    int year, month, day, hour, minute, second;
};

void ExpectComponents(const COleDateTime& dt, const Components& c) {
    EXPECT_EQ(dt.GetYear(), c.year);
    EXPECT_EQ(dt.GetMonth(), c.month);
    EXPECT_EQ(dt.GetDay(), c.day);
    EXPECT_EQ(dt.GetHour(), c.hour);
    EXPECT_EQ(dt.GetMinute(), c.minute);
    EXPECT_EQ(dt.GetSecond(), c.second);
}

// Writes the number straight into a default-constructed value, whose status is valid. This goes
// round the acceptance rule of the constructor, so numbers that no set of components could produce
// still reach the getters, Format and the comparisons.
COleDateTime FromNumber(double dt) {
    COleDateTime value;
    value.m_dt = dt;
    return value;
}

// --- The number ------------------------------------------------------------------------------

struct NumberCase {
    Components c;
    double expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the case in
// its output, instead of dumping the bytes of the struct. It has to stay in the same namespace as
// the type.
void PrintTo(const NumberCase& tc, std::ostream* os) {
    *os << tc.c.year << '-' << tc.c.month << '-' << tc.c.day << ' ' << tc.c.hour << ':' << tc.c.minute << ':'
        << tc.c.second;
}

class OleDateTimeNumber : public ::testing::TestWithParam<NumberCase> {};

// Reads the components back twice, from the constructed value and from the table's number alone.
// An error in the conversion to the number therefore cannot be hidden by an equal and opposite
// error in the conversion back.
TEST_P(OleDateTimeNumber, ComponentsGiveTheOleNumberAndBack) {
    const NumberCase& tc = GetParam();
    const COleDateTime dt(tc.c.year, tc.c.month, tc.c.day, tc.c.hour, tc.c.minute, tc.c.second);
    ASSERT_EQ(dt.GetStatus(), COleDateTime::valid);
    // Fractions such as 86399/86400 have no exact binary form, so a few units in the last place
    // are allowed here.
    EXPECT_DOUBLE_EQ(dt.m_dt, tc.expected);
    ExpectComponents(dt, tc.c);
    ExpectComponents(FromNumber(tc.expected), tc.c);
}

// Below zero the whole part counts days backwards, but the fraction still runs forward through the
// day. So -1.25 is day -1 (29 December) plus a quarter day, 06:00, and -2.75 is 28 December at
// 18:00. The 61.0 for 1 March 1900 checks that 1900 has no leap day: 2 for 1 January, plus 31,
// plus 28.
INSTANTIATE_TEST_SUITE_P(
    KnownDates, OleDateTimeNumber,
    ::testing::Values(NumberCase{{1899, 12, 30, 0, 0, 0}, 0.0}, NumberCase{{1899, 12, 31, 0, 0, 0}, 1.0},
                      NumberCase{{1900, 1, 1, 0, 0, 0}, 2.0}, NumberCase{{1900, 3, 1, 0, 0, 0}, 61.0},
                      NumberCase{{2004, 12, 25, 0, 0, 0}, 38346.0}, NumberCase{{1899, 12, 30, 12, 0, 0}, 0.5},
                      NumberCase{{1899, 12, 30, 18, 0, 0}, 0.75}, NumberCase{{1899, 12, 29, 0, 0, 0}, -1.0},
                      NumberCase{{1899, 12, 29, 6, 0, 0}, -1.25}, NumberCase{{1899, 12, 28, 18, 0, 0}, -2.75},
                      NumberCase{{100, 1, 1, 0, 0, 0}, -657434.0}, NumberCase{{9999, 12, 31, 0, 0, 0}, 2958465.0},
                      NumberCase{{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399.0 / 86400.0}));

TEST(OleDateTime, EveryDayOfTheRangeFollowsTheDayBefore) {
    // One less than the number of 1 January 100, so the first pass through the loop expects
    // -657434.
    double previous = -657435.0;
    int previousWeekday = 5;  // 31 December 99 was a Thursday
    for (int y = 100; y <= 9999; ++y) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int dayOfYear = 0;
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= lengths[m - 1]; ++d) {
                ++dayOfYear;
                const COleDateTime dt(y, m, d, 0, 0, 0);
                ASSERT_EQ(dt.GetStatus(), COleDateTime::valid) << y << "-" << m << "-" << d;
                // Exact comparison is right here: midnights are whole numbers, which a double of
                // this size holds without rounding. ASSERT stops at the first bad day, where
                // EXPECT could report millions of them.
                ASSERT_EQ(dt.m_dt, previous + 1.0) << y << "-" << m << "-" << d;
                ASSERT_EQ(dt.GetYear(), y);
                ASSERT_EQ(dt.GetMonth(), m);
                ASSERT_EQ(dt.GetDay(), d);
                ASSERT_EQ(dt.GetDayOfYear(), dayOfYear);
                // Weekdays run from 1 for Sunday to 7 for Saturday. The remainder makes the week
                // wrap: 7 % 7 + 1 is 1, while 5 % 7 + 1 is 6, the Friday on which the range
                // begins.
                ASSERT_EQ(dt.GetDayOfWeek(), previousWeekday % 7 + 1);
                previous = dt.m_dt;
                previousWeekday = dt.GetDayOfWeek();
            }
            // The day after a month's last must be refused, not carried over into the next month
            // as mktime would do.
            ASSERT_EQ(COleDateTime(y, m, lengths[m - 1] + 1, 0, 0, 0).GetStatus(), COleDateTime::invalid);
        }
    }
}

// The four dates are the places where a time is most easily lost: the zero date, the day before
// it, where the sign of the number turns, and both ends of the range, where the large day count
// leaves the fewest bits for the fraction.
TEST(OleDateTime, EverySecondOfADayReadsBackOnBothSidesOfTheZeroDate) {
    for (const Components date : {Components{1899, 12, 30, 0, 0, 0}, Components{1899, 12, 29, 0, 0, 0},
                                  Components{100, 1, 1, 0, 0, 0}, Components{9999, 12, 31, 0, 0, 0}}) {
        for (int s = 0; s < 86400; ++s) {
            // Splits the second of the day into a clock time: 3661 gives 1:01:01 and 86399 gives
            // 23:59:59.
            const Components c{date.year, date.month, date.day, s / 3600, s / 60 % 60, s % 60};
            const COleDateTime dt(c.year, c.month, c.day, c.hour, c.minute, c.second);
            ASSERT_EQ(dt.GetStatus(), COleDateTime::valid);
            ASSERT_EQ(dt.GetHour(), c.hour);
            ASSERT_EQ(dt.GetMinute(), c.minute);
            ASSERT_EQ(dt.GetSecond(), c.second);
            ASSERT_EQ(dt.GetDay(), c.day);
        }
    }
}

// A billionth of a day is about 0.09 milliseconds, so cutting off instead of rounding would read
// 0.75 - 1e-9 as 17:59:59. Rounding can also carry into the next day: 0.9999999999 becomes
// midnight of 31 December, and -1.9999999999, which is late on 29 December, becomes midnight of
// the 30th. In -0.25 the whole part is 0, so it is 06:00 on the zero date itself.
TEST(OleDateTime, NumbersAreReadToTheNearestSecond) {
    ExpectComponents(FromNumber(0.75 - 1e-9), {1899, 12, 30, 18, 0, 0});
    ExpectComponents(FromNumber(0.75 + 1e-9), {1899, 12, 30, 18, 0, 0});
    ExpectComponents(FromNumber(0.9999999999), {1899, 12, 31, 0, 0, 0});
    ExpectComponents(FromNumber(-1.9999999999), {1899, 12, 30, 0, 0, 0});
    ExpectComponents(FromNumber(-0.25), {1899, 12, 30, 6, 0, 0});
}

// Besides the values that are not finite or far too large, the list holds -657435 and 2958466, the
// whole numbers just outside the first and last day. Converting such a double to an integer
// without a range check first would be undefined for NaN and the huge ones.
TEST(OleDateTime, NumbersThatAreNoDateReadAsNoComponents) {
    for (const double dt :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e300,
          -1e300, -657435.0, 2958466.0, 2958465.9999999999}) {
        const COleDateTime value = FromNumber(dt);
        // Assigning m_dt does not touch the status, so it still says valid. Code that needs a real
        // date cannot rely on the status alone after setting the number directly.
        EXPECT_EQ(value.GetStatus(), COleDateTime::valid);
        ExpectComponents(value, {-1, -1, -1, -1, -1, -1});
        EXPECT_EQ(value.GetDayOfWeek(), -1);
        EXPECT_EQ(value.GetDayOfYear(), -1);
        EXPECT_EQ(value.Format("%Y"), "Invalid DateTime") << dt;
    }
}

// --- The acceptance rule ---------------------------------------------------------------------

struct RuleCase {
    const char* what;
    Components c;
    bool valid;
};

void PrintTo(const RuleCase& tc, std::ostream* os) {
    *os << tc.what;
}

class OleDateTimeRule : public ::testing::TestWithParam<RuleCase> {};

// A refused set of components must leave nothing readable behind, so the invalid branch checks the
// getters as well as the status.
TEST_P(OleDateTimeRule, StatusFollowsTheRule) {
    const RuleCase& tc = GetParam();
    const COleDateTime dt(tc.c.year, tc.c.month, tc.c.day, tc.c.hour, tc.c.minute, tc.c.second);
    EXPECT_EQ(dt.GetStatus(), tc.valid ? COleDateTime::valid : COleDateTime::invalid) << tc.what;
    if (tc.valid) {
        // A year of 0 is accepted in this table only with month and day 0 too, meaning a time
        // without a date. It reads back on the zero date: {0, 0, 0, 10, 20, 30} comes out as 30
        // December 1899, 10:20:30.
        ExpectComponents(dt, tc.c.year == 0 ? Components{1899, 12, 30, tc.c.hour, tc.c.minute, tc.c.second} : tc.c);
    } else {
        ExpectComponents(dt, {-1, -1, -1, -1, -1, -1});
    }
}

// The cases sit right beside each limit, such as years 99 and 100, or seconds 59 and 60. Two-digit
// years are refused, not moved into a century. The extreme numbers would overflow an int in
// calendar arithmetic done before the range checks. The smallest int is written as a subtraction
// because 2147483648 by itself does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Components, OleDateTimeRule,
    ::testing::Values(
        RuleCase{"ordinary", {2005, 3, 7, 9, 4, 5}, true},
        RuleCase{"leap day of a leap year", {2004, 2, 29, 0, 0, 0}, true},
        RuleCase{"leap day of a 400-year", {2000, 2, 29, 0, 0, 0}, true},
        RuleCase{"leap day of a common year", {2005, 2, 29, 0, 0, 0}, false},
        RuleCase{"leap day of a 100-year", {1900, 2, 29, 0, 0, 0}, false},
        RuleCase{"31 April", {2004, 4, 31, 0, 0, 0}, false}, RuleCase{"32 January", {2004, 1, 32, 0, 0, 0}, false},
        RuleCase{"day 0", {2004, 1, 0, 0, 0, 0}, false}, RuleCase{"negative day", {2004, 1, -1, 0, 0, 0}, false},
        RuleCase{"month 0", {2004, 0, 1, 0, 0, 0}, false}, RuleCase{"month 13", {2004, 13, 1, 0, 0, 0}, false},
        RuleCase{"last second of the day", {2004, 1, 1, 23, 59, 59}, true},
        RuleCase{"hour 24", {2004, 1, 1, 24, 0, 0}, false}, RuleCase{"minute 60", {2004, 1, 1, 0, 60, 0}, false},
        RuleCase{"second 60", {2004, 1, 1, 0, 0, 60}, false}, RuleCase{"negative hour", {2004, 1, 1, -1, 0, 0}, false},
        RuleCase{"negative minute", {2004, 1, 1, 0, -1, 0}, false},
        RuleCase{"negative second", {2004, 1, 1, 0, 0, -1}, false}, RuleCase{"year 100", {100, 1, 1, 0, 0, 0}, true},
        RuleCase{"year 9999", {9999, 12, 31, 23, 59, 59}, true}, RuleCase{"year 99", {99, 12, 31, 0, 0, 0}, false},
        RuleCase{"two-digit year", {5, 3, 7, 0, 0, 0}, false},
        RuleCase{"year 0 with a month and day", {0, 12, 25, 0, 0, 0}, false},
        RuleCase{"year 10000", {10000, 1, 1, 0, 0, 0}, false}, RuleCase{"negative year", {-2005, 1, 1, 0, 0, 0}, false},
        RuleCase{"zero date with a time", {0, 0, 0, 10, 20, 30}, true},
        RuleCase{"zero date at midnight", {0, 0, 0, 0, 0, 0}, true},
        RuleCase{"zero date with hour 24", {0, 0, 0, 24, 0, 0}, false},
        RuleCase{"year and month 0 with a day", {0, 0, 1, 0, 0, 0}, false},
        RuleCase{"year and day 0 with a month", {0, 1, 0, 0, 0, 0}, false},
        RuleCase{"extreme numbers", {2147483647, -2147483647 - 1, 2147483647, 0, 0, 0}, false},
        RuleCase{"extreme time", {2004, 1, 1, 2147483647, 2147483647, 2147483647}, false}));

TEST(OleDateTime, TimeWithoutDateIsTheTimeOfDayOnTheZeroDate) {
    COleDateTime time;
    ASSERT_EQ(time.SetTime(10, 20, 30), 0);
    const COleDateTime zeroDate(0, 0, 0, 10, 20, 30);
    EXPECT_EQ(zeroDate, time);
    // Compares the numbers themselves as well, since two different numbers can count as equal
    // moments, as -0.25 and 0.25 do.
    EXPECT_EQ(zeroDate.m_dt, time.m_dt);
    EXPECT_DOUBLE_EQ(COleDateTime(0, 0, 0, 18, 0, 0).m_dt, 0.75);
}

// The setters return 0 when they accept and 1 when they refuse. A refusal makes the value invalid,
// and the next accepted call makes it valid again.
TEST(OleDateTime, SettersReportAndSetTheStatus) {
    COleDateTime dt;
    EXPECT_EQ(dt.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(dt.m_dt, 0.0);

    EXPECT_EQ(dt.SetDate(2005, 2, 29), 1);
    EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(dt.SetDate(2005, 3, 7), 0);
    EXPECT_EQ(dt.GetStatus(), COleDateTime::valid);
    ExpectComponents(dt, {2005, 3, 7, 0, 0, 0});

    EXPECT_EQ(dt.SetTime(24, 0, 0), 1);
    EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(dt.SetTime(9, 4, 5), 0);
    // SetTime replaces the whole value and does not keep the date set before: 7 March 2005 is gone
    // and the time stands on the zero date. SetDate likewise starts at midnight, so setting both
    // parts takes SetDateTime.
    ExpectComponents(dt, {1899, 12, 30, 9, 4, 5});

    EXPECT_EQ(dt.SetDateTime(2005, 3, 7, 9, 4, 60), 1);
    EXPECT_EQ(dt.SetDateTime(2005, 3, 7, 9, 4, 5), 0);
    ExpectComponents(dt, {2005, 3, 7, 9, 4, 5});
}

// The value starts as a good date, so the -1 results come from the status alone: the getters must
// look at it before they read the number.
TEST(OleDateTime, NullAndInvalidValuesHaveNoComponents) {
    COleDateTime dt(2005, 3, 7, 9, 4, 5);
    dt.SetStatus(COleDateTime::null);
    ExpectComponents(dt, {-1, -1, -1, -1, -1, -1});
    dt.SetStatus(COleDateTime::invalid);
    ExpectComponents(dt, {-1, -1, -1, -1, -1, -1});
    EXPECT_EQ(dt.GetDayOfWeek(), -1);
    EXPECT_EQ(dt.GetDayOfYear(), -1);
}

// --- Formatting ------------------------------------------------------------------------------

struct FormatCase {
    const char* pattern;
    const char* expected;
};

void PrintTo(const FormatCase& tc, std::ostream* os) {
    *os << '"' << tc.pattern << '"';
}

class OleDateTimeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OleDateTimeFormat, ExpandsLikeStrftime) {
    const COleDateTime dt(2005, 3, 7, 9, 4, 5);  // a Monday
    EXPECT_EQ(dt.Format(GetParam().pattern), GetParam().expected);
}

// Day 066 is 31 + 28 + 7. A percent sign with nothing after it is kept as text, and blanks at the
// ends survive.
INSTANTIATE_TEST_SUITE_P(Patterns, OleDateTimeFormat,
                         ::testing::Values(FormatCase{"%d/%m/%Y %H:%M:%S", "07/03/2005 09:04:05"},
                                           FormatCase{"%A %a %B %b", "Monday Mon March Mar"},
                                           FormatCase{"%j %w %u %y", "066 1 1 05"}, FormatCase{"%I %p", "09 AM"},
                                           FormatCase{"%z", "+0000"}, FormatCase{"", ""},
                                           FormatCase{"plain text", "plain text"}, FormatCase{"%%", "%"},
                                           FormatCase{"100%", "100%"},
                                           FormatCase{"  trailing blanks  ", "  trailing blanks  "}));

// The years differ in length, which %j must respect: 31 December 2004 is day 366, but 30 December
// 1899 is day 364 of 365. Year 100 prints with three digits, without a leading zero.
TEST(OleDateTime, FormatUsesWeekdayAndDayOfYearOfTheValue) {
    EXPECT_EQ(COleDateTime(2004, 12, 31, 23, 59, 59).Format("%j %A"), "366 Friday");
    EXPECT_EQ(COleDateTime(1899, 12, 30, 0, 0, 0).Format("%A %j"), "Saturday 364");
    EXPECT_EQ(COleDateTime(100, 1, 1, 0, 0, 0).Format("%d/%m/%Y %A"), "01/01/100 Friday");
    EXPECT_EQ(FromNumber(-1.25).Format("%d/%m/%Y %H:%M:%S"), "29/12/1899 06:00:00");
}

// piece, count times over.
std::string Repeated(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(OleDateTime, FormatGivesTheWholeExpansionUpToItsLimitAndNothingPastIt) {
    const COleDateTime dt(2005, 3, 7, 9, 4, 5);
    constexpr std::size_t kLimit = COleDateTime::kMaxFormatLength;
    const std::size_t pieces = kLimit / 11;  // "%Y-%B|" expands to "2005-March|", 11 bytes
    // The division drops a remainder of 0 to 10 bytes, which the filler puts back, so the
    // expansion meets the limit exactly whatever the constant's value is.
    const std::string fill(kLimit - pieces * 11, 'x');
    // Exactly the limit: a long but legal pattern comes back whole.
    const std::string full = Repeated("2005-March|", pieces) + fill;
    EXPECT_EQ(dt.Format((Repeated("%Y-%B|", pieces) + fill).c_str()), CString(full));
    // One byte more, or a width that asks for gigabytes: the empty text, at once.
    EXPECT_EQ(dt.Format((Repeated("%Y-%B|", pieces) + fill + "x").c_str()), "");
    EXPECT_EQ(dt.Format("%2147483647Y"), "");
    // This expects the limit to be below 4097 bytes. Raising kMaxFormatLength to that or more
    // needs a larger width here.
    EXPECT_EQ(dt.Format("%4097Y"), "");
    EXPECT_EQ(dt.Format(std::string(kLimit + 1, 'x').c_str()), "");
    // A pattern longer than the limit whose expansion is not: "%%" gives one byte.
    EXPECT_EQ(dt.Format(Repeated("%%", kLimit).c_str()), CString(std::string(kLimit, '%')));
}

// The value lies in July, when Central Europe is on summer time, yet the name is CET and not CEST.
// The offset stays +0000 in both zones, so %z cannot be used to learn the local offset.
TEST(OleDateTime, FormatNamesTheProcesssStandardZoneWhateverTheValue) {
    if (!zemtest::ZoneRulesFollowed()) {
        GTEST_SKIP() << zemtest::kNoZoneRules;
    }
    const COleDateTime summer(2005, 7, 7, 9, 4, 5);
    {
        const zemtest::ScopedTimeZone zone("UTC0");
        EXPECT_EQ(summer.Format("%Z %z"), "UTC +0000");
    }
    const zemtest::ScopedTimeZone zone(zemtest::CentralEuropeanZone());
    EXPECT_EQ(summer.Format("%Z %z"), "CET +0000");
}

// The status decides before the pattern is looked at: an invalid value gives its fixed text even
// for an empty pattern, and a null value gives the empty text even for a full one.
TEST(OleDateTime, FormatOfInvalidAndNullValues) {
    COleDateTime dt(2005, 2, 30, 0, 0, 0);
    ASSERT_EQ(dt.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(dt.Format("%d/%m/%Y"), "Invalid DateTime");
    EXPECT_EQ(dt.Format(""), "Invalid DateTime");
    dt.SetStatus(COleDateTime::null);
    EXPECT_EQ(dt.Format("%d/%m/%Y"), "");
}

// --- Comparison ------------------------------------------------------------------------------

TEST(OleDateTime, ComparesMomentsAlsoBeforeTheZeroDate) {
    // The numbers of these four are -1.0, -1.25, 0.0 and 0.25. Comparing m_dt directly would put b
    // before a, although b is six hours later, so the operators have to turn the numbers into
    // moments first.
    const COleDateTime a(1899, 12, 29, 0, 0, 0);
    const COleDateTime b(1899, 12, 29, 6, 0, 0);
    const COleDateTime c(1899, 12, 30, 0, 0, 0);
    const COleDateTime d(1899, 12, 30, 6, 0, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_GT(d, a);
    // Both numbers mean 06:00 on the zero date, because the sign belongs to the day count and the
    // day here is 0.
    EXPECT_EQ(FromNumber(-0.25), FromNumber(0.25));
    EXPECT_NE(a, b);
}

TEST(OleDateTime, ValuesThatAreNotValidAreUnordered) {
    const COleDateTime good(2005, 3, 7, 0, 0, 0);
    const COleDateTime bad(2005, 3, 32, 0, 0, 0);
    COleDateTime nullValue;
    nullValue.SetStatus(COleDateTime::null);
    EXPECT_FALSE(good < bad);
    EXPECT_FALSE(bad < good);
    EXPECT_NE(good, bad);
    EXPECT_NE(bad, nullValue);
    // Two invalid values are equal whatever components they were refused for, while invalid and
    // null differ.
    EXPECT_EQ(bad, COleDateTime(0, 13, 0, 0, 0, 0));
}

// --- From the C library's clock --------------------------------------------------------------

struct ClockCase {
    const char* what;
    std::time_t seconds;
    Components local;
};

void PrintTo(const ClockCase& tc, std::ostream* os) {
    *os << tc.what;
}

class OleDateTimeFromTime : public ::testing::TestWithParam<ClockCase> {};

// The table's seconds count from 1970 in UTC, and the expected components are local. For
// 1120219200, 12:00 UTC in July, the zone adds two hours and gives 14:00; in January it adds one.
TEST_P(OleDateTimeFromTime, GivesLocalTimeWithDaylightSaving) {
    if (!zemtest::ZoneRulesFollowed()) {
        GTEST_SKIP() << zemtest::kNoZoneRules;
    }
    const zemtest::ScopedTimeZone zone(zemtest::CentralEuropeanZone());
    const ClockCase& tc = GetParam();
    const COleDateTime dt(tc.seconds);
    ASSERT_EQ(dt.GetStatus(), COleDateTime::valid) << tc.what;
    ExpectComponents(dt, tc.local);
}

// The last two cases are one second apart and straddle the start of summer time, so the local
// clock jumps from 01:59:59 to 03:00:00. The midnight case has a UTC date one day earlier than its
// local date.
INSTANTIATE_TEST_SUITE_P(
    CentralEurope, OleDateTimeFromTime,
    ::testing::Values(ClockCase{"start of the clock", 0, {1970, 1, 1, 1, 0, 0}},
                      ClockCase{"winter", 1105790400, {2005, 1, 15, 13, 0, 0}},              // 12:00 UTC
                      ClockCase{"summer", 1120219200, {2005, 7, 1, 14, 0, 0}},               // 12:00 UTC
                      ClockCase{"local midnight", 1110150000, {2005, 3, 7, 0, 0, 0}},        // 23:00 UTC
                      ClockCase{"before the change", 1111885199, {2005, 3, 27, 1, 59, 59}},  // 00:59:59 UTC
                      ClockCase{"after the change", 1111885200, {2005, 3, 27, 3, 0, 0}}));   // 01:00 UTC

// POSIX does not require localtime_r to reread TZ by itself. The same instant must move from 12 to
// 14 o'clock after a bare setenv, so the constructor has to see to it that the current zone is
// used.
TEST(OleDateTime, FromTimeFollowsAChangedZoneWithoutTzset) {
    if (!zemtest::ZoneRulesFollowed()) {
        GTEST_SKIP() << zemtest::kNoZoneRules;
    }
    const zemtest::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(COleDateTime(std::time_t{1120219200}).GetHour(), 12);
    ::setenv("TZ", zemtest::CentralEuropeanZone().c_str(), 1);
    EXPECT_EQ(COleDateTime(std::time_t{1120219200}).GetHour(), 14);
}

TEST(OleDateTime, FromTimeOutsideTheRangeIsInvalid) {
    const zemtest::ScopedTimeZone zone("UTC0");
    if (sizeof(std::time_t) < 8) {
        // A 32-bit time_t (the 32-bit Windows runtime's) reaches neither end of the range:
        // its own ends are dates inside it.
        ExpectComponents(COleDateTime(std::numeric_limits<std::time_t>::max()), {2038, 1, 19, 3, 14, 7});
        ExpectComponents(COleDateTime(std::numeric_limits<std::time_t>::min()), {1901, 12, 13, 20, 45, 52});
        return;
    }
    // The return above happens at run time, so these lines are compiled for a 32-bit time_t too.
    // Taking long long and casting explicitly keeps the large literals acceptable there.
    const auto at = [](long long seconds) { return COleDateTime(static_cast<std::time_t>(seconds)); };
    ExpectComponents(at(253402300799), {9999, 12, 31, 23, 59, 59});
    // 1 January 1970 is day 25569, so 1 January 100 lies 657434 + 25569 = 683003 days before it,
    // which times 86400 gives 59011459200 seconds. One second less falls in the year 99 and is
    // refused below.
    ExpectComponents(at(-59011459200), {100, 1, 1, 0, 0, 0});
    EXPECT_EQ(at(253402300800).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(at(-59011459201).GetStatus(), COleDateTime::invalid);
    // The ends of a 64-bit time_t lie in years that an int cannot hold, so localtime_r itself
    // fails. The constructor must turn that failure into the invalid status.
    EXPECT_EQ(COleDateTime(std::numeric_limits<std::time_t>::max()).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(std::numeric_limits<std::time_t>::min()).GetStatus(), COleDateTime::invalid);
}

// A zone that counts leap seconds can report a tm_sec of 60, which the component rule refuses.
// Built from the clock, such a moment must still be valid, so it is read as second 59.
TEST(OleDateTime, LeapSecondReadsAsTheLastSecondOfTheMinute) {
    if (!zemtest::FileExists("/usr/share/zoneinfo/right/UTC")) {
        GTEST_SKIP() << "no zone that counts leap seconds";
    }
    const zemtest::ScopedTimeZone zone("right/UTC");
    // The leap second at the end of 2016 lies a little after 1 January 2017 in a count that
    // includes the leap seconds.
    for (std::time_t t = 1483228800; t < 1483228800 + 60; ++t) {
        // Looks for the leap second instead of hard-coding it, because its place depends on how
        // many earlier leap seconds the zone data counts. One minute is ample room for them.
        std::tm tm{};
        ASSERT_NE(::localtime_r(&t, &tm), nullptr);
        if (tm.tm_sec == 60) {
            const COleDateTime dt(t);
            ASSERT_EQ(dt.GetStatus(), COleDateTime::valid);
            ExpectComponents(dt, {2016, 12, 31, 23, 59, 59});
            return;
        }
    }
    GTEST_SKIP() << "the zone data holds no leap second at the end of 2016";
}

}  // namespace
