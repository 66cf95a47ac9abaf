#include "dialog/connectionsdlg.h"

#include "dialog/connectionrows.h"
#include "framework/ui/dialogdataexchange.h"
#include "server/connectionrecords.h"

namespace {

struct ColumnLayout {
    const char* heading;
    // Dialog units.
    int width;
    bool rightAligned;
};

constexpr ColumnLayout kColumns[kConnectionColumns] = {
    {"Peer", 80, false},
    {"Connected", 62, false},
    {"Bytes received", 62, true},
    {"Last sent", 48, false},
};

// The column the list is sorted by when it opens: when they connected.
constexpr int kFirstSortColumn = 1;

}  // namespace

const CRuntimeClass CConnectionsDlg::classCConnectionsDlg{"CConnectionsDlg", &CDialog::classCDialog, nullptr};

const CRuntimeClass* CConnectionsDlg::GetRuntimeClass() const {
    return &classCConnectionsDlg;
}

CConnectionsDlg::CConnectionsDlg() : CDialog(CConnectionsDlg::IDD) {}

void CConnectionsDlg::Open(CWnd* pParentWnd) {
    if (GetSafeHwnd() == nullptr) {
        Create(CConnectionsDlg::IDD, pParentWnd);
        return;
    }
    ShowWindow(SW_SHOWNORMAL);
    Refresh();
}

void CConnectionsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONNECTION_LIST, m_listConnections);
    DDX_Control(pDX, IDC_DROP, m_btnDrop);
}

BOOL CConnectionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::vector<ListColumn> columns;
    for (const ColumnLayout& column : kColumns) {
        CRect width(0, 0, column.width, 0);
        MapDialogRect(&width);
        columns.push_back({column.heading, width.Width(), column.rightAligned});
    }
    m_listConnections.SetColumns(columns);
    m_listConnections.SortByColumn(kFirstSortColumn);
    m_listConnections.SetOnDeleteKey([this] { OnBnClickedDrop(); });
    m_listConnections.SetLiveRows([this] { return CurrentRows(); });
    Refresh();
    return TRUE;
}

BOOL CConnectionsDlg::OnCommand(UINT nID, UINT nNotifyCode) {
    if (nID == static_cast<UINT>(IDC_DROP) && nNotifyCode == BN_CLICKED) {
        OnBnClickedDrop();
        return TRUE;
    }
    return CDialog::OnCommand(nID, nNotifyCode);
}

void CConnectionsDlg::OnCancel() {
    DestroyWindow();
    m_nShownCount = -1;
}

void CConnectionsDlg::OnOK() {}

void CConnectionsDlg::OnBnClickedDrop() {
    const std::vector<std::uint64_t> selected = m_listConnections.GetSelectedKeys();
    if (selected.empty()) {
        return;
    }
    DropConnections(selected);
    Refresh();
}

void CConnectionsDlg::Refresh() {
    if (GetSafeHwnd() != nullptr) {
        m_listConnections.SetRows(CurrentRows());
    }
}

std::vector<ListRow> CConnectionsDlg::CurrentRows() {
    const auto now = std::chrono::system_clock::now();
    const auto steadyNow = std::chrono::steady_clock::now();
    std::vector<ListRow> rows;
    for (const ConnectionRow& connection : ListOpenConnections()) {
        rows.push_back(ConnectionListRow(connection, now, steadyNow));
    }
    ShowCount(static_cast<int>(rows.size()));
    return rows;
}

void CConnectionsDlg::ShowCount(int nCount) {
    if (nCount == m_nShownCount) {
        return;
    }
    m_nShownCount = nCount;
    CString strTitle;
    strTitle.Format("Connections (%d)", nCount);
    SetWindowText(strTitle);
}
