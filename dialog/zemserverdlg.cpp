#include "dialog/zemserverdlg.h"

#include "dialog/dlgproxy.h"
#include "framework/core/diagnosticlog.h"
#include "framework/core/messagebox.h"
#include "framework/ui/dialogdataexchange.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/windowcommands.h"
#include "server/connectionactivity.h"
#include "server/portsetting.h"
#include "server/serversequences.h"

namespace {

constexpr char kRunningText[] = "Server is running";
constexpr char kStoppedText[] = "Server  stoped";

// What assistive technologies call the controls that show no text of their own, and the
// status picture in each state.
constexpr char kRunningPictureName[] = "Server running";
constexpr char kStoppedPictureName[] = "Server stopped";

// The status picture's last line: where the list of connections is.
constexpr char kConnectionsHint[] = "Ctrl+L or a double-click here lists the connections";

CString Plural(unsigned long long n, const char* singular) {
    CString text;
    text.Format("%llu %s%s", n, singular, n == 1 ? "" : "s");
    return text;
}

// The status picture's description, every line of it: the port the server listens on,
// which a port typed or saved since its start need not be, and what the connections are
// doing at this moment. The bytes count from zero at each start, so while the server is
// stopped they are those of its last run, and nothing is counted before its first.
CString ActivityText(UINT nListeningPort, bool bHasRun) {
    const ServerActivity activity = GetServerActivity();
    CString strListening = "Not listening";
    if (nListeningPort != 0) {
        strListening.Format("Listening on port %u", nListeningPort);
    }
    CString strReceived = "The server has not run yet";
    if (nListeningPort != 0) {
        strReceived = Plural(activity.nBytesReceived, "byte") + " received since the server started";
    } else if (bHasRun) {
        strReceived = Plural(activity.nBytesReceived, "byte") + " received while the server last ran";
    }
    CString text;
    text.Format("%s\n%s open\n%s\n%s", strListening,
                Plural(static_cast<unsigned long long>(activity.nConnectionsOpen), "connection"), strReceived,
                kConnectionsHint);
    return text;
}

}  // namespace

const CRuntimeClass CZemServerDlg::classCZemServerDlg{"CZemServerDlg", &CDialog::classCDialog, nullptr};

const CRuntimeClass* CZemServerDlg::GetRuntimeClass() const {
    return &classCZemServerDlg;
}

CZemServerDlg::CZemServerDlg(CWnd* pParent)
    : CDialog(CZemServerDlg::IDD, pParent), m_pAutoProxy(nullptr), m_hIcon(nullptr), m_nPort(0) {
    if (CWinApp* pApp = AfxGetApp()) {
        m_hIcon = pApp->LoadIcon(IDR_MAINFRAME);
    }
}

CZemServerDlg::~CZemServerDlg() {
    if (m_pAutoProxy != nullptr) {
        m_pAutoProxy->m_pDialog = nullptr;
    }
    // The listener and the connections work on this object: none may outlive it, also a
    // listener that cleared the flag on its failure path and is still reporting.
    CloseServer(this);
}

void CZemServerDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_START_SERVER, m_btnStart);
    DDX_Control(pDX, IDC_STOP_SERVER, m_btnStop);
    DDX_Text(pDX, IDC_STATUS_TEXT, m_strStatus);
    DDX_Control(pDX, IDC_STATUS_BITMAP, m_staticStatus);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    DDV_MinMaxInt(pDX, m_nPort, kLowestSavedPort, kHighestSavedPort);
}

BOOL CZemServerDlg::OnCommand(UINT nID, UINT nNotifyCode) {
    if (nNotifyCode == BN_CLICKED) {
        switch (nID) {
        case IDC_START_SERVER:
            OnBnClickedStartServer();
            return TRUE;
        case IDC_STOP_SERVER:
            OnBnClickedStopServer();
            return TRUE;
        case IDC_SAVE:
            OnBnClickedSave();
            return TRUE;
        case ID_VIEW_CONNECTIONS:
            OnViewConnections();
            return TRUE;
        default:
            break;
        }
    }
    if (nID == static_cast<UINT>(IDC_STATUS_BITMAP) && nNotifyCode == STN_DBLCLK) {
        OnViewConnections();
        return TRUE;
    }
    return CDialog::OnCommand(nID, nNotifyCode);
}

BOOL CZemServerDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_staticStatus.SetLiveDescription([this] { return ActivityText(m_nListeningPort, m_bHasRun); });
    zem::AddWindowCommand(*this, ID_VIEW_CONNECTIONS, "&Connections...", 'L');
    zem::NotifyDoubleClicks(m_staticStatus);

    m_bmpRunning.LoadBitmap(IDB_RUNNING);
    m_bmpStopped.LoadBitmap(IDB_STOPPED);
    m_nPort = ReadStoredPort();

    if (StartServer(this)) {
        ShowRunning();
    } else {
        ShowStopped();
    }
    UpdateData(FALSE);
    return TRUE;
}

void CZemServerDlg::OnPaint() {
    // A minimised window is drawn by the desktop, from the icon set in OnInitDialog.
    if (!IsIconic()) {
        CDialog::OnPaint();
    }
}

HCURSOR CZemServerDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CZemServerDlg::OnBnClickedStartServer() {
    if (StartServer(this)) {
        ShowRunning();
    } else {
        ShowStopped();
    }
    UpdateData(FALSE);
}

void CZemServerDlg::OnBnClickedStopServer() {
    if (!StopServer(this)) {
        return;
    }
    ShowStopped();
    UpdateData(FALSE);
    m_dlgConnections.Refresh();
}

void CZemServerDlg::OnViewConnections() {
    m_dlgConnections.Open(this);
}

void CZemServerDlg::OnBnClickedSave() {
    if (UpdateData(TRUE)) {
        StorePortSetting(m_utility, m_nPort);
        return;
    }
    m_nPort = ReadStoredPort();
    UpdateData(FALSE);
}

BOOL CZemServerDlg::CanExit() {
    if (m_pAutoProxy != nullptr) {
        ShowWindow(SW_HIDE);
        return FALSE;
    }
    return TRUE;
}

void CZemServerDlg::OnClose() {
    if (!CanExit()) {
        return;
    }
    if (m_bRunning) {
        CloseServer(this);
    }
    Default();
}

void CZemServerDlg::OnOK() {
    if (CanExit()) {
        CDialog::OnOK();
    }
}

void CZemServerDlg::OnCancel() {
    if (CanExit()) {
        CDialog::OnCancel();
    }
}

void CZemServerDlg::PostListenerFailure(const CString& strMsg) {
    AfxPostToMainThread(this, [this, strMsg] { OnListenerFailure(strMsg); });
}

void CZemServerDlg::OnListenerOpened(UINT nPort) {
    m_nListeningPort = nPort;
    m_bHasRun = true;
    // Without a window nothing else would say that the server serves, or where.
    if (AfxIsHeadless()) {
        CString strLine;
        strLine.Format("listening on port %u on all addresses", nPort);
        zem::LogLine(strLine);
    }
}

void CZemServerDlg::OnListenerClosed(UINT nPort) {
    m_nListeningPort = 0;
    if (AfxIsHeadless()) {
        CString strLine;
        strLine.Format("stopped listening on port %u", nPort);
        zem::LogLine(strLine);
    }
}

void CZemServerDlg::OnListenerFailure(const CString& strMsg) {
    // The window went while the notice was on its way (a client let the program go): no
    // one is left to pick another port, and a box would outlive the program's window.
    if (GetSafeHwnd() == nullptr) {
        return;
    }
    // The server is stopped, so the status must not go on saying that it runs.
    ShowStopped();
    SetDlgItemText(IDC_STATUS_TEXT, m_strStatus);
    AfxMessageBox(strMsg, MB_OK);
    ShowWindow(SW_SHOWNORMAL);
}

void CZemServerDlg::ShowRunning() {
    m_btnStart.EnableWindow(FALSE);
    m_btnStop.EnableWindow(TRUE);
    m_staticStatus.SetBitmap(m_bmpRunning);
    m_staticStatus.SetAccessibleName(kRunningPictureName);
    m_strStatus = kRunningText;
}

void CZemServerDlg::ShowStopped() {
    m_btnStart.EnableWindow(TRUE);
    m_btnStop.EnableWindow(FALSE);
    m_strStatus = kStoppedText;
    m_staticStatus.SetBitmap(m_bmpStopped);
    m_staticStatus.SetAccessibleName(kStoppedPictureName);
}

int CZemServerDlg::ReadStoredPort() {
    return ReadPortSetting(m_utility);
}
