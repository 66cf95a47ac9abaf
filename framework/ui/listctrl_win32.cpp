// CListCtrl as the common controls' ListView in report view (the template makes it so): one
// item per row, whose item data is the row's key; a subclass of the control keeps the sort
// keys, sorts on a click on a heading, refreshes the live rows on a timer and takes Delete.

#include "framework/ui/listctrl.h"

#include <map>
#include <utility>

#include "framework/ui/wnd_win32.h"

// After the platform's own header, which it needs.
#include <commctrl.h>

namespace {

constexpr UINT_PTR kSubclassId = 0x7A6C;
constexpr UINT_PTR kRefreshTimer = 0x7A6C;
// A screen reader announces changes, so a busy list must not make it chatter.
constexpr UINT kRefreshIntervalMs = 1000;

struct ListState {
    std::map<std::uint64_t, std::vector<std::string>> sortKeys;
    int nSortColumn = -1;
    bool bAscending = true;
    std::function<std::vector<ListRow>()> rowsOnDemand;
    std::function<void()> onDelete;
};

LRESULT CALLBACK ListProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);

// Each list's state, by its window; main thread only.
std::map<HWND, ListState*>& States() {
    static std::map<HWND, ListState*> states;
    return states;
}

// The state of hwnd's list, made with its subclass on first use; nullptr for no window.
ListState* StateOf(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    if (const auto found = States().find(hwnd); found != States().end()) {
        return found->second;
    }
    auto* state = new ListState;
    States()[hwnd] = state;
    ::SetWindowSubclass(hwnd, &ListProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(state));
    ::SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                   LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    return state;
}

int CountOf(HWND hwnd) {
    return static_cast<int>(::SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
}

int ColumnCountOf(HWND hwnd) {
    const HWND header = reinterpret_cast<HWND>(::SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
    return header != nullptr ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::uint64_t KeyOf(HWND hwnd, int nItem) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    if (!::SendMessageA(hwnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) {
        return 0;
    }
    return static_cast<std::uint64_t>(item.lParam);
}

CString TextOf(HWND hwnd, int nItem, int nSubItem) {
    char buffer[512] = {};
    LVITEMA item{};
    item.iSubItem = nSubItem;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    ::SendMessageA(hwnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
    return CString(buffer);
}

void SetText(HWND hwnd, int nItem, int nSubItem, const CString& text) {
    if (TextOf(hwnd, nItem, nSubItem) == text) {
        return;
    }
    LVITEMA item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<char*>(text.GetString());
    ::SendMessageA(hwnd, LVM_SETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
}

struct SortOrder {
    const ListState* state;
};

int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM order) {
    const ListState& state = *reinterpret_cast<const SortOrder*>(order)->state;
    const auto a = state.sortKeys.find(static_cast<std::uint64_t>(first));
    const auto b = state.sortKeys.find(static_cast<std::uint64_t>(second));
    const auto column = static_cast<std::size_t>(state.nSortColumn);
    const std::string& keyA = a != state.sortKeys.end() && column < a->second.size() ? a->second[column] : "";
    const std::string& keyB = b != state.sortKeys.end() && column < b->second.size() ? b->second[column] : "";
    int result = keyA.compare(keyB);
    if (result == 0) {
        result = first < second ? -1 : (first > second ? 1 : 0);
    }
    return state.bAscending ? result : -result;
}

void Sort(HWND hwnd, ListState& state) {
    if (state.nSortColumn < 0) {
        return;
    }
    SortOrder order{&state};
    ::SendMessageW(hwnd, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&order), reinterpret_cast<LPARAM>(&CompareRows));
    // The heading shows which way the rows are sorted.
    const HWND header = reinterpret_cast<HWND>(::SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
    for (int i = 0; i < ColumnCountOf(hwnd); ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == state.nSortColumn) {
            item.fmt |= state.bAscending ? HDF_SORTUP : HDF_SORTDOWN;
        }
        ::SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

void SetRows(HWND hwnd, ListState& state, const std::vector<ListRow>& rows) {
    std::map<std::uint64_t, const ListRow*> wanted;
    for (const ListRow& row : rows) {
        wanted.emplace(row.nKey, &row);
    }
    const int nColumns = ColumnCountOf(hwnd);
    const auto setCells = [&](int nItem, const ListRow& row) {
        std::vector<std::string> keys;
        for (int column = 0; column < nColumns; ++column) {
            const std::size_t index = static_cast<std::size_t>(column);
            SetText(hwnd, nItem, column, index < row.cells.size() ? row.cells[index].text : CString());
            keys.push_back(index < row.cells.size() ? row.cells[index].sortKey : std::string());
        }
        state.sortKeys[row.nKey] = std::move(keys);
    };
    ::SendMessageW(hwnd, WM_SETREDRAW, FALSE, 0);
    for (int i = CountOf(hwnd) - 1; i >= 0; --i) {
        const std::uint64_t nKey = KeyOf(hwnd, i);
        const auto found = wanted.find(nKey);
        if (found == wanted.end()) {
            ::SendMessageW(hwnd, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
            state.sortKeys.erase(nKey);
            continue;
        }
        setCells(i, *found->second);
        wanted.erase(found);
    }
    for (const auto& [nKey, pRow] : wanted) {
        LVITEMA item{};
        item.mask = LVIF_PARAM | LVIF_TEXT;
        item.iItem = CountOf(hwnd);
        // A key is kept in the item's data, which the 32-bit program holds in 32 bits: keys
        // there must stay below 2^32.
        item.lParam = static_cast<LPARAM>(nKey);
        item.pszText = const_cast<char*>("");
        const int nItem = static_cast<int>(::SendMessageA(hwnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        if (nItem >= 0) {
            setCells(nItem, *pRow);
        }
    }
    Sort(hwnd, state);
    ::SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(hwnd, nullptr, TRUE);
}

void Refresh(HWND hwnd, ListState& state) {
    if (state.rowsOnDemand && ::IsWindowVisible(hwnd)) {
        SetRows(hwnd, state, state.rowsOnDemand());
    }
}

LRESULT CALLBACK ListProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* state = reinterpret_cast<ListState*>(data);
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_DELETE && state->onDelete && ::GetKeyState(VK_CONTROL) >= 0 && ::GetKeyState(VK_SHIFT) >= 0) {
            const std::function<void()> onDelete = state->onDelete;
            onDelete();
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            Refresh(hwnd, *state);
            return 0;
        }
        break;
    case WM_SHOWWINDOW:
        if (wParam != FALSE) {
            ::PostMessageW(hwnd, WM_TIMER, kRefreshTimer, 0);
        }
        break;
    case WM_NOTIFY: {
        // A click on a heading, from the list's own header.
        const auto* notice = reinterpret_cast<const NMHEADERW*>(lParam);
        if (notice->hdr.code == HDN_ITEMCLICKW || notice->hdr.code == HDN_ITEMCLICKA) {
            state->bAscending = state->nSortColumn == notice->iItem ? !state->bAscending : true;
            state->nSortColumn = notice->iItem;
            Sort(hwnd, *state);
        }
        break;
    }
    case WM_NCDESTROY:
        ::KillTimer(hwnd, kRefreshTimer);
        ::RemoveWindowSubclass(hwnd, &ListProcedure, kSubclassId);
        States().erase(hwnd);
        delete state;
        return ::DefSubclassProc(hwnd, message, wParam, lParam);
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

const CRuntimeClass CListCtrl::classCListCtrl{"CListCtrl", &CWnd::classCWnd, nullptr};

const CRuntimeClass* CListCtrl::GetRuntimeClass() const {
    return &classCListCtrl;
}

void CListCtrl::SetColumns(const std::vector<ListColumn>& columns) {
    const HWND hwnd = GetSafeHwnd();
    ListState* state = StateOf(hwnd);
    if (state == nullptr) {
        return;
    }
    ::SendMessageW(hwnd, LVM_DELETEALLITEMS, 0, 0);
    state->sortKeys.clear();
    while (ColumnCountOf(hwnd) > 0) {
        ::SendMessageW(hwnd, LVM_DELETECOLUMN, 0, 0);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = columns[i].bRightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = columns[i].nWidth;
        column.pszText = const_cast<char*>(columns[i].heading ? columns[i].heading : "");
        column.iSubItem = static_cast<int>(i);
        ::SendMessageA(hwnd, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

void CListCtrl::SetRows(const std::vector<ListRow>& rows) {
    if (ListState* state = StateOf(GetSafeHwnd())) {
        ::SetRows(GetSafeHwnd(), *state, rows);
    }
}

void CListCtrl::SetLiveRows(std::function<std::vector<ListRow>()> rowsOnDemand) {
    const HWND hwnd = GetSafeHwnd();
    ListState* state = StateOf(hwnd);
    if (state == nullptr) {
        return;
    }
    state->rowsOnDemand = std::move(rowsOnDemand);
    ::SetTimer(hwnd, kRefreshTimer, kRefreshIntervalMs, nullptr);
    Refresh(hwnd, *state);
}

void CListCtrl::SortByColumn(int nCol, bool bAscending) {
    const HWND hwnd = GetSafeHwnd();
    ListState* state = StateOf(hwnd);
    if (state == nullptr || nCol < 0 || nCol >= ColumnCountOf(hwnd)) {
        return;
    }
    state->nSortColumn = nCol;
    state->bAscending = bAscending;
    Sort(hwnd, *state);
}

int CListCtrl::GetItemCount() const {
    return GetSafeHwnd() != nullptr ? CountOf(GetSafeHwnd()) : 0;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    const HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr || nItem < 0 || nItem >= CountOf(hwnd) || nSubItem < 0 || nSubItem >= ColumnCountOf(hwnd)) {
        return CString();
    }
    return TextOf(hwnd, nItem, nSubItem);
}

std::vector<std::uint64_t> CListCtrl::GetSelectedKeys() const {
    std::vector<std::uint64_t> keys;
    const HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) {
        return keys;
    }
    for (int i = -1;
         (i = static_cast<int>(::SendMessageW(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) >= 0;) {
        keys.push_back(KeyOf(hwnd, i));
    }
    return keys;
}

void CListCtrl::SetOnDeleteKey(std::function<void()> onDelete) {
    if (ListState* state = StateOf(GetSafeHwnd())) {
        state->onDelete = std::move(onDelete);
    }
}
