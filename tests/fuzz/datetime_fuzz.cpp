// The three date parsers on any text, and Format with any pattern on what they give.

#include "tests/fuzz/fuzzcheck.h"
#include "util/generalutility.h"

using zemtest::FuzzCheck;

namespace {

// A parsed value is valid or invalid, never null; a valid one lies in the calendar and is
// rebuilt exactly from its components.
void CheckParsed(const COleDateTime& value) {
    FuzzCheck(value.GetStatus() != COleDateTime::null, "a parser never gives a null value");
    if (value.GetStatus() != COleDateTime::valid) {
        // Without a valid status there are no components to look at, so the year of -1 is the one
        // thing asked. The return keeps that -1 away from the range checks below, which it would
        // break.
        FuzzCheck(value.GetYear() == -1, "an invalid value has no components");
        return;
    }
    const int year = value.GetYear();
    const int month = value.GetMonth();
    const int day = value.GetDay();
    // The lower bound is 100 and not 1900 because a time without a date lies in 1899, which has to
    // pass here too.
    FuzzCheck(year >= 100 && year <= 9999, "year in range");
    FuzzCheck(month >= 1 && month <= 12 && day >= 1 && day <= 31, "month and day in range");
    FuzzCheck(value.GetHour() >= 0 && value.GetHour() <= 23, "hour in range");
    FuzzCheck(value.GetMinute() >= 0 && value.GetMinute() <= 59, "minute in range");
    FuzzCheck(value.GetSecond() >= 0 && value.GetSecond() <= 59, "second in range");
    // The comparison is exact, so a parser that left a fraction of a second in the value, or was
    // off by a rounding step, would fail here even with all components in range.
    const COleDateTime rebuilt(year, month, day, value.GetHour(), value.GetMinute(), value.GetSecond());
    FuzzCheck(rebuilt == value, "components rebuild the value");
}

// For a valid value the text is not compared, and the check is that Format comes back from
// whatever the pattern holds. An invalid value must give the same fixed text for every pattern,
// the empty one included.
void CheckFormat(const COleDateTime& value, const CString& pattern) {
    const CString text = value.Format(pattern);
    if (value.GetStatus() == COleDateTime::invalid) {
        FuzzCheck(text == "Invalid DateTime", "an invalid value formats as Invalid DateTime");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The pattern has to be taken first, since RemainingText uses up the input.
    const CString pattern = zemtest::ConsumeText(input, 64);
    const CString text = zemtest::RemainingText(input);
    CGeneralUtility utility;

    const COleDateTime date = utility.ParseDate(text);
    CheckParsed(date);
    if (date.GetStatus() == COleDateTime::valid) {
        FuzzCheck(date.GetHour() == 0 && date.GetMinute() == 0 && date.GetSecond() == 0, "a date is at midnight");
    }
    const COleDateTime time = utility.ParseTime(text);
    CheckParsed(time);
    if (time.GetStatus() == COleDateTime::valid) {
        FuzzCheck(time.GetYear() == 1899 && time.GetMonth() == 12 && time.GetDay() == 30, "a time is on the zero date");
    }
    const COleDateTime both = utility.ParseDateTime(text);
    CheckParsed(both);

    CheckFormat(date, pattern);
    CheckFormat(time, pattern);
    CheckFormat(both, pattern);
    // This value does not depend on the input, so the pattern meets a valid date even when the
    // text parses as nothing.
    CheckFormat(COleDateTime(2005, 3, 7, 9, 4, 5), pattern);
    return 0;
}
