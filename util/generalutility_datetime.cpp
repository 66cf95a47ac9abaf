/*
 * Builds date values from slash- and colon-separated texts, takes the current date or time from
 * the clock, and numbers English month and weekday names. The three parsers share PieceReader,
 * whose position moves with each call, so the order of their reads must match the order of the
 * pieces in the text. The name lookups share one table search.
 */
#include <array>

#include "util/clock.h"
#include "util/generalutility.h"

namespace {

// Walks a text piece by piece, each piece closed by a separator character.
class PieceReader {
public:
    explicit PieceReader(const CString& str) : m_str(str) {}

    // The number of the piece up to the next c. Without a c ahead the piece has a negative
    // length, which Mid takes as empty; the position then returns to the start of the text.
    int Next(char c) {
        // "5/3" read as a date: the first call gives 5 and moves to 2, the second finds no slash
        // and gives 0 at position 0, so Last reads 5 again: day 5, month 0, year 5.
        const int e = m_p < m_str.GetLength() ? m_str.Find(c, m_p) : -1;
        const int n = AtoiSaturating(m_str.Mid(m_p, e - m_p));
        m_p = e + 1;
        return n;
    }

    // The number of the rest of the text.
    int Last() const { return AtoiSaturating(m_str.Mid(m_p)); }

private:
    // A reference, so the text must outlive the reader; each parser passes its own by-value
    // parameter.
    const CString& m_str;
    int m_p = 0;
};

constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

constexpr std::array<const char*, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

template <std::size_t N>
int NumberInTable(const CString& str, const std::array<const char*, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (str == names[i]) {
            // Table index 0 becomes 1, which leaves 0 free to mean no match.
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

}  // namespace

COleDateTime CGeneralUtility::ParseDate(CString strDate) {
    PieceReader reader(strDate);
    const int nDay = reader.Next('/');
    const int nMonth = reader.Next('/');
    const int nYear = reader.Last();
    return COleDateTime(nYear, nMonth, nDay, 0, 0, 0);
}

COleDateTime CGeneralUtility::ParseTime(CString strTime) {
    PieceReader reader(strTime);
    const int nHour = reader.Next(':');
    const int nMin = reader.Next(':');
    const int nSec = reader.Last();
    return COleDateTime(0, 0, 0, nHour, nMin, nSec);
}

COleDateTime CGeneralUtility::ParseDateTime(CString strDateTime) {
    PieceReader reader(strDateTime);
    const int nDay = reader.Next('/');
    const int nMonth = reader.Next('/');
    // A text without a blank gets year 0 here, and the hour is then searched for from the start of
    // the text.
    const int nYear = reader.Next(' ');
    const int nHour = reader.Next(':');
    const int nMin = reader.Next(':');
    const int nSec = reader.Last();
    return COleDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
}

CString CGeneralUtility::GetNowText() {
    return COleDateTime(zem::ReadClock()).Format("%d/%m/%Y %H:%M:%S");
}

COleDateTime CGeneralUtility::GetNow() {
    return COleDateTime(zem::ReadClock());
}

COleDateTime CGeneralUtility::GetToday() {
    // One reading supplies all three fields; separate readings around midnight could mix two days.
    const COleDateTime now(zem::ReadClock());
    COleDateTime today;
    today.SetDate(now.GetYear(), now.GetMonth(), now.GetDay());
    return today;
}

COleDateTime CGeneralUtility::GetTimeOfDay() {
    const COleDateTime now(zem::ReadClock());
    COleDateTime time;
    time.SetTime(now.GetHour(), now.GetMinute(), now.GetSecond());
    return time;
}

int CGeneralUtility::GetMonthNumber(CString strMonth) {
    return NumberInTable(strMonth, kMonthNames);
}

int CGeneralUtility::GetWeekdayNumber(CString strWeekday) {
    return NumberInTable(strWeekday, kWeekdayNames);
}
