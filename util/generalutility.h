#pragma once
// CGeneralUtility: the system's stateless helpers. An empty object: any number may exist,
// in any threads, and they share nothing.

#include "framework/core/cstring.h"
// The atoi rule that numbers in the settings and in dates are read with (AtoiSaturating).
#include "framework/core/leadinginteger.h"
#include "framework/core/oledatetime.h"

class CGeneralUtility {
public:
    // --- Settings in the registry-like store -------------------------------------------

    // The text of value strName of key strKey (a path under HKEY_CLASSES_ROOT), or a copy of
    // strDefault when the key or value is missing, the value is longer than 1024 bytes, or
    // the store cannot be read. The text ends at its first zero byte. Shows no window; a
    // value too long and a store that cannot be read are named once on standard error.
    CString ReadRegistryString(CString strKey, CString strName, CString strDefault);

    // Stores strData as a REG_SZ value (its bytes and one zero byte), creating the key when
    // it does not exist. Returns true when the value was stored. On failure it shows why:
    // "Fatal error, unable to create registry entries. Contact your programe vendor" when
    // the key can be neither opened nor created, and "Fatal error, unable to write registry
    // entries. Contact your programe vendor" when it cannot be written after that; nothing
    // is stored then.
    bool WriteRegistryString(CString strKey, CString strName, CString strData);

    // --- Dates and times, day/month/year ---------------------------------------------------
    //
    // Reading. Each parser reads its pieces in turn, each closed by a separator: the piece
    // runs from the current position to the next separator, its number is read with the C
    // atoi rule (AtoiSaturating: leading white space skipped, whatever follows the digits
    // ignored, no digits give 0), and reading goes on just after that separator. The last
    // piece runs to the end of the text. When a separator is missing, its piece is empty and
    // reads as 0, and the next piece is read again from the start of the text. The numbers
    // are passed to COleDateTime unchecked; its acceptance rule (framework/oledatetime.h)
    // decides the status, which is the only way a parser reports a bad text.

    // "day/month/year": that date at 00:00:00. 0/0/0, which is also what a text without
    // digits reads as, is the zero date 30 December 1899 and valid: the type lets a time of
    // day stand without a date that way.
    COleDateTime ParseDate(CString strDate);
    // "hour:minute:second": built from year, month and day 0, i.e. that time of day on
    // 30 December 1899 (the value GetTimeOfDay gives at that time).
    COleDateTime ParseTime(CString strTime);
    // "day/month/year hour:minute:second"; the date and the time are split at the first blank
    // after the year, so further blanks before the hour are skipped by atoi.
    COleDateTime ParseDateTime(CString strDateTime);

    // The clock operations read the clock once per call and work in local time.

    // The current moment as "%d/%m/%Y %H:%M:%S" (07/03/2005 09:04:05), or "Invalid DateTime"
    // when the local time cannot be had.
    CString GetNowText();
    // The current moment, to the second.
    COleDateTime GetNow();
    // Today at 00:00:00.
    COleDateTime GetToday();
    // The current time of day on 30 December 1899: as a number, the fraction of the day gone.
    COleDateTime GetTimeOfDay();

    // "January" 1 .. "December" 12, "Sunday" 1 .. "Saturday" 7: the English names, compared
    // whole and case-sensitively; any other text gives 0.
    int GetMonthNumber(CString strMonth);
    int GetWeekdayNumber(CString strWeekday);
};
