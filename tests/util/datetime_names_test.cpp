/*
 * Checks the tables that turn English month and weekday names into numbers, months from January as
 * 1 and weekdays from Sunday as 1. Each table has one parameterized test with two sets of rows:
 * the names themselves, and near misses that must give 0. Only an exact match counts.
 */
#include <gtest/gtest.h>

#include "util/generalutility.h"

namespace {

struct NameCase {
    CString text;
    int number;
};

// The quotes make the empty text and leading or trailing blanks visible in messages.
void PrintTo(const NameCase& tc, std::ostream* os) {
    *os << '"' << tc.text.str() << '"';
}

class MonthNumber : public ::testing::TestWithParam<NameCase> {};
class WeekdayNumber : public ::testing::TestWithParam<NameCase> {};

TEST_P(MonthNumber, FollowsTheTable) {
    CGeneralUtility utility;
    EXPECT_EQ(utility.GetMonthNumber(GetParam().text), GetParam().number) << '"' << GetParam().text.GetString() << '"';
}

TEST_P(WeekdayNumber, FollowsTheTable) {
    CGeneralUtility utility;
    EXPECT_EQ(utility.GetWeekdayNumber(GetParam().text), GetParam().number)
        << '"' << GetParam().text.GetString() << '"';
}

INSTANTIATE_TEST_SUITE_P(Names, MonthNumber,
                         ::testing::Values(NameCase{"January", 1}, NameCase{"February", 2}, NameCase{"March", 3},
                                           NameCase{"April", 4}, NameCase{"May", 5}, NameCase{"June", 6},
                                           NameCase{"July", 7}, NameCase{"August", 8}, NameCase{"September", 9},
                                           NameCase{"October", 10}, NameCase{"November", 11},
                                           NameCase{"December", 12}));

// Other case, abbreviations, extra blanks, joined names and a weekday all give 0. The last row is
// eight characters long, with a zero byte after "January": a comparison that stopped at that byte
// would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(NotNames, MonthNumber,
                         ::testing::Values(NameCase{"january", 0}, NameCase{"JANUARY", 0}, NameCase{"Jan", 0},
                                           NameCase{"January ", 0}, NameCase{" January", 0}, NameCase{"Januar", 0},
                                           NameCase{"JanuaryFebruary", 0}, NameCase{"", 0}, NameCase{"1", 0},
                                           NameCase{"Sunday", 0}, NameCase{CString("January\0", 8), 0}));

INSTANTIATE_TEST_SUITE_P(Names, WeekdayNumber,
                         ::testing::Values(NameCase{"Sunday", 1}, NameCase{"Monday", 2}, NameCase{"Tuesday", 3},
                                           NameCase{"Wednesday", 4}, NameCase{"Thursday", 5}, NameCase{"Friday", 6},
                                           NameCase{"Saturday", 7}));

// The weekday counterpart, with a month name among the rows. "Sunday" with its zero byte has
// length 7 and must not match either.
INSTANTIATE_TEST_SUITE_P(NotNames, WeekdayNumber,
                         ::testing::Values(NameCase{"sunday", 0}, NameCase{"SUNDAY", 0}, NameCase{"Sun", 0},
                                           NameCase{"Saturday ", 0}, NameCase{"", 0}, NameCase{"May", 0},
                                           NameCase{CString("Sunday\0", 7), 0}));

}  // namespace
