// The application object and the process start on Windows. There is always a desktop, so
// the window always opens; message boxes are the platform's own.

#include "framework/ui/winapp.h"

#include "framework/ui/controls.h"
#include "framework/ui/wnd_win32.h"
#include "framework/ui/wndmessagebox.h"

namespace {

bool g_bStarted = false;

// Before main(), which may print its answer to --help at once.
[[maybe_unused]] const bool g_bStreamsRouted = (zem::detail::RouteStandardStreams(), true);

}  // namespace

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
    zem::UseWindowMessageBoxes(true);
    g_bStarted = true;
    return TRUE;
}

void AfxWinTerm() {
    if (!g_bStarted) {
        return;
    }
    zem::UseWindowMessageBoxes(false);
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
