/*
 * Tests how CGeneralUtility reads dates, times and both together from text, including malformed
 * text. The table tests give the six numbers a text should read as, build the expected
 * COleDateTime from them and compare value and status, so an impossible date is expected to come
 * out just as the constructor leaves it. Other tests pin down concrete values, and two random ones
 * check that formatting a result and parsing it again gives the same moment. Parse picks the
 * operation for the tests that cover several.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "util/generalutility.h"

namespace {

enum class Parser { Date, Time, DateTime };

COleDateTime Parse(Parser parser, const CString& text) {
    CGeneralUtility utility;
    switch (parser) {
    case Parser::Date:
        return utility.ParseDate(text);
    case Parser::Time:
        return utility.ParseTime(text);
    case Parser::DateTime:
        return utility.ParseDateTime(text);
    }
    return COleDateTime();
}

// The numbers are what the pieces read as, not necessarily a real date: a day of 0 or -1 is a
// proper expectation here.
struct ParseCase {
    Parser parser;
    const char* text;
    // The components the text reads as; the expected value is built from them.
    int year, month, day, hour, minute, second;
};

void PrintTo(const ParseCase& tc, std::ostream* os) {
    *os << '"' << tc.text << '"';
}

class DateTimeParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DateTimeParse, ReadsThePiecesInOrder) {
    const ParseCase& tc = GetParam();
    const COleDateTime expected(tc.year, tc.month, tc.day, tc.hour, tc.minute, tc.second);
    const COleDateTime actual = Parse(tc.parser, tc.text);
    EXPECT_EQ(actual, expected) << '"' << tc.text << '"';
    // Checked apart from the value, so that a wrong status is reported by itself.
    EXPECT_EQ(actual.GetStatus(), expected.GetStatus()) << '"' << tc.text << '"';
}

// The day comes first, so "01/02/2005" is 1 February. ParseDate ignores the time behind the year,
// ParseTime leaves the date at zeros, and an empty year piece reads 0.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, DateTimeParse,
                         ::testing::Values(ParseCase{Parser::Date, "25/12/2004", 2004, 12, 25, 0, 0, 0},
                                           ParseCase{Parser::Date, "01/02/2005 12:00", 2005, 2, 1, 0, 0, 0},
                                           ParseCase{Parser::Date, "25/12/", 0, 12, 25, 0, 0, 0},
                                           ParseCase{Parser::DateTime, "07/03/2005 09:04:05", 2005, 3, 7, 9, 4, 5},
                                           ParseCase{Parser::DateTime, "7/3/2005   9:4:5", 2005, 3, 7, 9, 4, 5},
                                           ParseCase{Parser::Time, "10:20:30", 0, 0, 0, 10, 20, 30}));

// Worked through for "25/12-2004": the day is 25; no second slash is found, so the month is 0 and
// the year is read from the start of the text, giving 25 again. ParseDateTime also needs the
// blank: without it the year is 0, and in "25/12/2004T10:20:30" the hour is read from the start,
// giving 25. For "07/03/2005 09.04.05" the seconds restart at the beginning of the whole text and
// read 7.
INSTANTIATE_TEST_SUITE_P(
    Pieces, DateTimeParse,
    ::testing::Values(
        // Leading white space and a sign are taken by atoi, anything after the digits ignored.
        ParseCase{Parser::Time, " 9:\t4:+5", 0, 0, 0, 9, 4, 5}, ParseCase{Parser::Time, "9h:4m:5s", 0, 0, 0, 9, 4, 5},
        ParseCase{Parser::Date, "/12/2004", 2004, 12, 0, 0, 0, 0},
        ParseCase{Parser::Date, "29/02/2004", 2004, 2, 29, 0, 0, 0},
        ParseCase{Parser::Date, "29/02/2005", 2005, 2, 29, 0, 0, 0},
        ParseCase{Parser::Date, "-1/12/2004", 2004, 12, -1, 0, 0, 0},
        ParseCase{Parser::Date, "25/12/04", 4, 12, 25, 0, 0, 0},
        ParseCase{Parser::Date, "99999999999/12/2004", 2004, 12, 2147483647, 0, 0, 0},
        ParseCase{Parser::Time, "24:00:00", 0, 0, 0, 24, 0, 0},
        ParseCase{Parser::Time, "23:59:60", 0, 0, 0, 23, 59, 60},
        ParseCase{Parser::DateTime, "31/12/9999 23:59:59", 9999, 12, 31, 23, 59, 59},
        // The date ends at the first blank after the year: the time is no part of ParseDate's.
        ParseCase{Parser::DateTime, "07/03/2005 09:04:05 and more", 2005, 3, 7, 9, 4, 5},
        // A missing separator: its piece reads 0 and the next piece starts at the text's start.
        ParseCase{Parser::Date, "25-12-2004", 25, 0, 0, 0, 0, 0},
        ParseCase{Parser::Date, "25/12-2004", 25, 0, 25, 0, 0, 0}, ParseCase{Parser::Time, "10:20", 0, 0, 0, 10, 0, 10},
        ParseCase{Parser::Time, "10", 0, 0, 0, 0, 0, 10},
        ParseCase{Parser::DateTime, "25/12/2004", 0, 12, 25, 0, 0, 25},
        ParseCase{Parser::DateTime, "25/12/2004T10:20:30", 0, 12, 25, 25, 20, 30},
        ParseCase{Parser::DateTime, "07/03/2005 09.04.05", 2005, 3, 7, 0, 0, 7},
        // Texts without digits read as all zeros: midnight of the zero date.
        ParseCase{Parser::Date, "", 0, 0, 0, 0, 0, 0}, ParseCase{Parser::Time, "", 0, 0, 0, 0, 0, 0},
        ParseCase{Parser::DateTime, "", 0, 0, 0, 0, 0, 0}, ParseCase{Parser::Date, "no date", 0, 0, 0, 0, 0, 0}));

TEST(DateTimeParseResult, AreTheExpectedMoments) {
    CGeneralUtility utility;
    const COleDateTime christmas = utility.ParseDate("25/12/2004");
    EXPECT_EQ(christmas.GetStatus(), COleDateTime::valid);
    // Days are counted from 30 December 1899, and 25 December 2004 is day 38346. A time is the
    // fraction of a day, so 18:00 is 0.75.
    EXPECT_DOUBLE_EQ(christmas.m_dt, 38346.0);

    const COleDateTime time = utility.ParseTime("18:00:00");
    EXPECT_EQ(time.GetStatus(), COleDateTime::valid);
    EXPECT_DOUBLE_EQ(time.m_dt, 0.75);

    // In turn these have year 0, day 0, year 4, and year 0 again as no blank ends the date. A
    // two-digit year is not moved into a century.
    EXPECT_EQ(utility.ParseDate("25/12/").GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(utility.ParseDate("/12/2004").GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(utility.ParseDate("25/12/04").GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(utility.ParseDateTime("25/12/2004").GetStatus(), COleDateTime::invalid);
}

TEST(DateTimeParseResult, ZeroBytesEndTheSearchForSeparators) {
    CGeneralUtility utility;
    const char text[] = "07/03\0/2005";
    // The explicit length keeps the zero byte and what follows it in the string; sizeof counts the
    // final terminator too, hence the minus 1.
    const COleDateTime dt = utility.ParseDate(CString(text, sizeof text - 1));
    // The second separator lies behind the zero byte, so the month piece reads 0.
    EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid);
}

// Random texts made mostly of the characters the parsers look at. None may fail, and every
// valid result must read back from its own formatted text.
TEST(DateTimeParseRandom, NeverFailsAndValidResultsReadBack) {
    // Slashes, colons and blanks appear twice to be drawn more often, which gives more texts with
    // their separators in place.
    const std::string alphabet = "0123456789//::  +-\t.";
    // The fixed seed repeats the same texts on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 random(20050307);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);

    const struct {
        Parser parser;
        // Each pattern writes just the parts its parser reads, so nothing is lost on the way back.
        const char* pattern;
    } parsers[] = {{Parser::Date, "%d/%m/%Y"}, {Parser::Time, "%H:%M:%S"}, {Parser::DateTime, "%d/%m/%Y %H:%M:%S"}};

    int validCount = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        const int n = length(random);
        for (int k = 0; k < n; ++k) {
            // About one character in ten is an arbitrary byte, zero bytes and those above 127
            // included.
            text += percent(random) < 10 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)];
        }
        for (const auto& p : parsers) {
            // Built with the length, because a zero byte inside the text would otherwise cut it
            // short.
            const COleDateTime dt = Parse(p.parser, CString(text.data(), static_cast<int>(text.size())));
            // A parser must answer valid or invalid, whatever the text.
            ASSERT_NE(dt.GetStatus(), COleDateTime::null);
            if (dt.GetStatus() != COleDateTime::valid) {
                continue;
            }
            // Counted because the checks below run for valid results only: with none, the loop
            // would pass without testing anything.
            ++validCount;
            // The years COleDateTime can hold are 100 to 9999. A bare time passes too, as its year
            // is 1899.
            ASSERT_GE(dt.GetYear(), 100);
            ASSERT_LE(dt.GetYear(), 9999);
            ASSERT_EQ(Parse(p.parser, dt.Format(p.pattern)), dt) << '"' << text << '"';
        }
    }
    // The texts are random, but not so random that nothing valid comes out of them.
    EXPECT_GT(validCount, 1000);
}

TEST(DateTimeParseRandom, WellFormedTextsReadBackExactly) {
    std::mt19937 random(18991230);
    std::uniform_int_distribution<int> year(100, 9999);
    std::uniform_int_distribution<int> month(1, 12);
    // Stops at 28, a day that every month has, so each date drawn is valid.
    std::uniform_int_distribution<int> day(1, 28);
    std::uniform_int_distribution<int> hour(0, 23);
    std::uniform_int_distribution<int> sixty(0, 59);
    CGeneralUtility utility;
    for (int i = 0; i < 20000; ++i) {
        // The order in which the arguments are drawn is up to the compiler, so the dates may
        // differ between compilers, but each number stays in its own range.
        const COleDateTime expected(year(random), month(random), day(random), hour(random), sixty(random),
                                    sixty(random));
        ASSERT_EQ(expected.GetStatus(), COleDateTime::valid);
        const CString text = expected.Format("%d/%m/%Y %H:%M:%S");
        const COleDateTime actual = utility.ParseDateTime(text);
        ASSERT_EQ(actual, expected) << text.GetString();
        // Compares the raw doubles without tolerance: the same six numbers must give the very same
        // value.
        ASSERT_EQ(actual.m_dt, expected.m_dt);
    }
}

}  // namespace
