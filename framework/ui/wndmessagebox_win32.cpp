// AfxMessageBox as the platform's own message box, owned by the main window.

#include "framework/ui/wndmessagebox.h"

#include <vector>

#include "framework/core/messagebox.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wnd_win32.h"

namespace {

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

// The thread's message boxes: windows of the system's dialog class that no dialog of the
// program answers for.
BOOL CALLBACK CollectBox(HWND hwnd, LPARAM lParam) {
    char className[16] = {};
    if (::GetClassNameA(hwnd, className, sizeof className) > 0 && ::lstrcmpA(className, "#32770") == 0 &&
        WndAccess::FromHandle(hwnd) == nullptr) {
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

void zem::UseWindowMessageBoxes(bool bUse) {
    zem::SetMessageBoxPresenter(bUse ? zem::MessageBoxPresenter(&ShowMessageBox) : zem::MessageBoxPresenter());
}

void zem::DismissMessageBoxes() {
    std::vector<HWND> boxes;
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectBox, reinterpret_cast<LPARAM>(&boxes));
    // Posted: each box's loop takes its answer once control is back in it.
    for (const HWND box : boxes) {
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
}
