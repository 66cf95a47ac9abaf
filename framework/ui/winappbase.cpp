// What the application object is whatever runs its windows.

#include "framework/core/messagebox.h"
#include "framework/core/stringtable.h"
#include "framework/ui/winapp.h"

namespace {

// Records the application object in one pointer, through which free functions reach it and its
// main window, and supplies the overridable defaults.
CWinApp* g_pApp = nullptr;

}  // namespace

const CRuntimeClass CWinApp::classCWinApp{"CWinApp", &CObject::classCObject, nullptr};

const CRuntimeClass* CWinApp::GetRuntimeClass() const {
    return &classCWinApp;
}

CWinApp::CWinApp(const char* lpszAppName) : m_pszAppName(lpszAppName) {
    // The pointer's null is constant-initialised, before any constructor runs, so it cannot
    // overwrite an object registered during static initialisation.
    g_pApp = this;
}

CWinApp::~CWinApp() {
    // If a later object has taken the pointer over, destroying an earlier one leaves it
    // registered.
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

BOOL CWinApp::OnCommand(UINT /*nID*/) {
    return FALSE;
}

void CWinApp::OnHelp() {
    CString text;
    if (AfxLoadString(ID_HELP, text)) {
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONINFORMATION);
    }
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

CWnd* AfxGetMainWnd() {
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}
