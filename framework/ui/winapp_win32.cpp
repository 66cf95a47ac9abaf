// The application object and the process start on Windows. There is always a desktop, so
// the window always opens; message boxes are the platform's own.

#include "framework/ui/winapp.h"

#include "framework/core/messagebox.h"
#include "framework/ui/controls.h"
#include "framework/ui/wnd_win32.h"

namespace {

bool g_bStarted = false;

// Before main(), which may print its answer to --help at once.
[[maybe_unused]] const bool g_bStreamsRouted = (zem::detail::RouteStandardStreams(), true);

int ShowMessageBox(const std::string& text, const std::string& caption, UINT type) {
    // A box belongs to the main thread's windows; on another thread it would be a window
    // of a thread that runs no loop of the program's.
    if (!zem::detail::IsMainThread()) {
        return zem::PrintMessageBoxLine(text);
    }
    const CWnd* pMainWnd = AfxGetMainWnd();
    const HWND owner = pMainWnd != nullptr ? pMainWnd->GetSafeHwnd() : nullptr;
    const std::wstring wideText = zem::detail::Widen(text.c_str());
    const std::wstring wideCaption = zem::detail::Widen(caption.c_str());
    return ::MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), type);
}

}  // namespace

void zem::detail::UseWindowMessageBoxes(bool bUse) {
    zem::SetMessageBoxPresenter(bUse ? zem::MessageBoxPresenter(&ShowMessageBox) : zem::MessageBoxPresenter());
}

int CWinApp::Run() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    // Shared: the system keeps the icon for the whole run.
    return static_cast<HICON>(::LoadImageA(zem::detail::ResourceModule(), MAKEINTRESOURCEA(nIDResource), IMAGE_ICON, 0,
                                           0, LR_DEFAULTSIZE | LR_SHARED));
}

BOOL AfxWinInit(int /*argc*/, char** /*argv*/) {
    if (g_bStarted) {
        return TRUE;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    zem::detail::StartMainThreadCalls();
    zem::detail::UseWindowMessageBoxes(true);
    g_bStarted = true;
    return TRUE;
}

void AfxWinTerm() {
    if (!g_bStarted) {
        return;
    }
    zem::detail::UseWindowMessageBoxes(false);
    zem::detail::StopMainThreadCalls();
    g_bStarted = false;
}

BOOL AfxIsHeadless() {
    return FALSE;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr || !AfxWinInit(argc, argv)) {
        return 1;
    }
    pApp->m_argc = argc;
    pApp->m_argv = argv;
    const int nExitCode = pApp->InitInstance() ? pApp->Run() : pApp->ExitInstance();
    AfxWinTerm();
    return nExitCode;
}
