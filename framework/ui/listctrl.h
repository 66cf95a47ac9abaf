#pragma once
// CListCtrl: rows of text in named columns (a report view), the control a dialog template's
// DialogControlKind::ListView makes. Assistive technologies read it as a table whose
// columns are named by their headings.
//
// Each row carries a key of the caller's own, by which the caller sets and finds it; the
// user may sort the rows by any column (a click on its heading, a second click reverses)
// and select any number of them. Rows are numbered from the top as they show now.
//
// As every control object, it does nothing (and answers 0, "" or nothing) until DDX_Control
// attaches it to its control, and on the main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/ui/wnd.h"

struct ListColumn {
    const char* heading;
    // In pixels (CDialog::MapDialogRect converts dialog units).
    int nWidth;
    bool bRightAligned = false;
};

struct ListCell {
    CString text;
    // Sorting by the cell's column orders rows by this key, byte by byte (write numbers
    // with leading zeros); rows with equal keys keep their order.
    std::string sortKey;
};

struct ListRow {
    // Not 0; below 2^32 for the 32-bit Windows program.
    std::uint64_t nKey = 0;
    // One per column, in the columns' order.
    std::vector<ListCell> cells;
};

class CListCtrl : public CWnd {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCListCtrl;

    // The columns, replacing any before, and no rows.
    void SetColumns(const std::vector<ListColumn>& columns);

    // Makes the rows those given: rows of new keys are added, rows of keys not given go, and
    // of the others only the cells whose text or key changed are changed. The selection stays
    // on the rows that remain, and the rows stay in the order the user sorted them by.
    void SetRows(const std::vector<ListRow>& rows);

    // Keeps the rows up to date while the control shows: rowsOnDemand is asked at once when
    // the control shows and then once a second (never more often), and its rows are set as
    // SetRows sets them. It lives as long as the control and runs on the main thread.
    void SetLiveRows(std::function<std::vector<ListRow>()> rowsOnDemand);

    // Sorts by column nCol, as a click on its heading does; nothing for no such column.
    void SortByColumn(int nCol, bool bAscending = true);

    int GetItemCount() const;
    // The text of row nItem in column nSubItem; "" for no such cell.
    CString GetItemText(int nItem, int nSubItem) const;

    // The keys of the selected rows, from the top.
    std::vector<std::uint64_t> GetSelectedKeys() const;

    // Called when Delete is pressed while the control has the focus.
    void SetOnDeleteKey(std::function<void()> onDelete);
};
