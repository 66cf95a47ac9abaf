/*
 * Checks what CGeneralUtility makes of the clock while a ScopedClockOverride holds time still and
 * the local zone is Central European. A test sets a moment in UTC seconds, calls the utility and
 * compares the result with local date and time; the override counts its reads on the way. Two
 * tests work without the fixture: one holds GetNow against the real system clock, the other nests
 * overrides and checks that each gives way to the one before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <limits>

#include "tests/support/scopedtimezone.h"
#include "util/clock.h"
#include "util/generalutility.h"

namespace {

// A fixed moment on the clock, in a zone with daylight saving, counting how often the clock
// is read.
class DateTimeClock : public ::testing::Test {
protected:
    // The expected values need the daylight saving rules, so the tests are skipped where these are
    // not followed. Skipping in SetUp keeps the test body from running.
    void SetUp() override {
        if (!zemtest::ZoneRulesFollowed()) {
            GTEST_SKIP() << zemtest::kNoZoneRules;
        }
    }
    void SetMoment(std::time_t t) { m_moment = t; }
    int Reads() const { return m_reads; }

    CGeneralUtility m_utility;

private:
    zemtest::ScopedTimeZone m_zone{zemtest::CentralEuropeanZone()};
    std::atomic<std::time_t> m_moment{0};
    std::atomic<int> m_reads{0};
    // Declared last and so destroyed first: the callback uses m_moment and m_reads, which must
    // outlive the override.
    zem::ScopedClockOverride m_clock{[this] {
        ++m_reads;
        return m_moment.load();
    }};
};

// One row of the table: seconds is the moment in UTC, the numbers after it are the local time
// expected for it, and text is the same time as GetNowText writes it.
struct Moment {
    const char* what;
    std::time_t seconds;
    int year, month, day, hour, minute, second;
    const char* text;
};

// gtest finds this by its name and shows the row's label in messages instead of its raw bytes.
void PrintTo(const Moment& m, std::ostream* os) {
    *os << m.what;
}

class DateTimeClockAt : public DateTimeClock, public ::testing::WithParamInterface<Moment> {};

TEST_P(DateTimeClockAt, GivesTheLocalMomentDateAndTime) {
    const Moment& m = GetParam();
    SetMoment(m.seconds);

    EXPECT_EQ(m_utility.GetNowText(), m.text);

    const COleDateTime now = m_utility.GetNow();
    EXPECT_EQ(now, COleDateTime(m.year, m.month, m.day, m.hour, m.minute, m.second));

    // The day alone is the same date at midnight; the hour, minute and second are also checked one
    // by one.
    const COleDateTime today = m_utility.GetToday();
    EXPECT_EQ(today, COleDateTime(m.year, m.month, m.day, 0, 0, 0));
    EXPECT_EQ(today.GetHour(), 0);
    EXPECT_EQ(today.GetMinute(), 0);
    EXPECT_EQ(today.GetSecond(), 0);

    const COleDateTime time = m_utility.GetTimeOfDay();
    ASSERT_EQ(time.GetStatus(), COleDateTime::valid);
    // A time without a date lies on 30 December 1899, the day COleDateTime counts as zero.
    EXPECT_EQ(time.GetYear(), 1899);
    EXPECT_EQ(time.GetMonth(), 12);
    EXPECT_EQ(time.GetDay(), 30);
    // The value is a fraction of a day: 09:04:05 is 32645 seconds, and 32645 / 86400 is about
    // 0.3778.
    EXPECT_DOUBLE_EQ(time.m_dt, (m.hour * 3600 + m.minute * 60 + m.second) / 86400.0);

    // The parts fit together: the text reads back as the moment, which is the day plus the
    // time of day, and the time is what ParseTime makes of the same time.
    EXPECT_EQ(m_utility.ParseDateTime(m_utility.GetNowText()), now);
    // Adding the fraction to the day number may round, hence the comparison with a small
    // tolerance.
    EXPECT_DOUBLE_EQ(now.m_dt, today.m_dt + time.m_dt);
    EXPECT_EQ(m_utility.ParseTime(now.Format("%H:%M:%S")), time);
}

// Local time is UTC plus one hour in winter and plus two in summer. The rows around midnight and
// around the change are pairs one second apart: 1110149999 is still 6 March and 1110150000 is 7
// March, while 1111885199 reads 01:59:59 and the next second reads 03:00:00, as the hour between
// does not exist that day.
INSTANTIATE_TEST_SUITE_P(
    CentralEurope, DateTimeClockAt,
    ::testing::Values(Moment{"worked example", 1110182645, 2005, 3, 7, 9, 4, 5, "07/03/2005 09:04:05"},  // 08:04:05 UTC
                      Moment{"winter", 1105790400, 2005, 1, 15, 13, 0, 0, "15/01/2005 13:00:00"},        // 12:00 UTC
                      Moment{"summer", 1120219200, 2005, 7, 1, 14, 0, 0, "01/07/2005 14:00:00"},         // 12:00 UTC
                      Moment{"six in the evening", 1120233600, 2005, 7, 1, 18, 0, 0, "01/07/2005 18:00:00"},
                      Moment{"local midnight", 1110150000, 2005, 3, 7, 0, 0, 0, "07/03/2005 00:00:00"},  // 23:00 UTC
                      Moment{"just before midnight", 1110149999, 2005, 3, 6, 23, 59, 59, "06/03/2005 23:59:59"},
                      Moment{"summer midnight", 1120168800, 2005, 7, 1, 0, 0, 0, "01/07/2005 00:00:00"},  // 22:00 UTC
                      Moment{"before the change", 1111885199, 2005, 3, 27, 1, 59, 59, "27/03/2005 01:59:59"},
                      Moment{"after the change", 1111885200, 2005, 3, 27, 3, 0, 0, "27/03/2005 03:00:00"}),
    [](const ::testing::TestParamInfo<Moment>& moment) {
        // gtest allows no blanks in a test name, so they are dropped: "six in the evening" becomes
        // "sixintheevening". The names must stay distinct after that.
        std::string name;
        for (const char* p = moment.param.what; *p; ++p) {
            if (*p != ' ') {
                name += *p;
            }
        }
        return name;
    });

TEST_F(DateTimeClock, SixInTheEveningIsThreeQuartersOfADay) {
    SetMoment(1120233600);  // 1 July 2005 16:00 UTC, 18:00 in summer time
    const COleDateTime time = m_utility.GetTimeOfDay();
    EXPECT_EQ(time.GetStatus(), COleDateTime::valid);
    // 18 / 24 is 0.75, which a double holds exactly, so no tolerance is needed.
    EXPECT_EQ(time.m_dt, 0.75);
}

// An operation that read the clock twice could mix two moments, such as the date before midnight
// with the time after it.
TEST_F(DateTimeClock, EachOperationReadsTheClockOnce) {
    SetMoment(1110150000);
    m_utility.GetNowText();
    EXPECT_EQ(Reads(), 1);
    m_utility.GetNow();
    EXPECT_EQ(Reads(), 2);
    m_utility.GetToday();
    EXPECT_EQ(Reads(), 3);
    m_utility.GetTimeOfDay();
    EXPECT_EQ(Reads(), 4);
    m_utility.ParseDateTime("07/03/2005 09:04:05");
    m_utility.GetMonthNumber("May");
    // Parsing a text and looking up a month name leave the count at 4: they do not depend on the
    // current time.
    EXPECT_EQ(Reads(), 4);
}

TEST_F(DateTimeClock, AMomentWithoutLocalTimeGivesInvalidValues) {
    // With a 64-bit time_t this year is far too large for the int in struct tm, so there is no
    // local time to convert to.
    SetMoment(std::numeric_limits<std::time_t>::max());
    EXPECT_EQ(m_utility.GetNowText(), "Invalid DateTime");
    EXPECT_EQ(m_utility.GetNow().GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(m_utility.GetToday().GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(m_utility.GetTimeOfDay().GetStatus(), COleDateTime::invalid);
}

TEST(DateTimeRealClock, NowLiesBetweenTwoReadingsOfTheSystemClock) {
    // A zone without daylight saving, whose local time never runs backwards.
    const zemtest::ScopedTimeZone zone("UTC0");
    CGeneralUtility utility;
    const COleDateTime before(std::time(nullptr));
    const COleDateTime now = utility.GetNow();
    const COleDateTime after(std::time(nullptr));
    ASSERT_EQ(now.GetStatus(), COleDateTime::valid);
    // Equality is allowed since the clock counts whole seconds and all three readings often fall
    // in the same one.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

// The inner override hides the outer one for its scope, and its end brings the outer one back.
// After both are gone, ReadClock must follow the system clock again, which the last two readings
// enclose.
TEST(DateTimeClockOverride, NestsAndRestores) {
    {
        const zem::ScopedClockOverride outer([] { return std::time_t{100}; });
        EXPECT_EQ(zem::ReadClock(), 100);
        {
            const zem::ScopedClockOverride inner([] { return std::time_t{200}; });
            EXPECT_EQ(zem::ReadClock(), 200);
        }
        EXPECT_EQ(zem::ReadClock(), 100);
    }
    const std::time_t before = std::time(nullptr);
    const std::time_t now = zem::ReadClock();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
}

}  // namespace
