// Window commands on Win32: a subclass of the dialog shows the context menu (WM_CONTEXTMENU)
// and takes the system menu's items (WM_SYSCOMMAND) and a control's double-click
// (STN_DBLCLK); Ctrl and the letter are seen in the dialog manager's modal loop, which
// translates no accelerators, through a message filter hook of the thread.

#include "framework/ui/windowcommands.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "framework/ui/dialog.h"
#include "framework/ui/wnd_win32.h"

// After the platform's own header, which it needs.
#include <commctrl.h>

namespace {

constexpr UINT_PTR kSubclassId = 0x7A63;

struct WindowCommand {
    UINT nID;
    std::wstring menuText;
    char letter;
};

// Each dialog's commands, by its window; main thread only.
std::map<HWND, std::vector<WindowCommand>>& Commands() {
    static std::map<HWND, std::vector<WindowCommand>> commands;
    return commands;
}

HHOOK g_keyHook = nullptr;

void SendCommand(HWND dialog, UINT nID, UINT nNotifyCode) {
    if (CWnd* pDialog = WndAccess::FromHandle(dialog)) {
        WndAccess::Command(*pDialog, nID, nNotifyCode);
    }
}

bool IsDialogWindow(HWND hwnd) {
    wchar_t className[16] = {};
    return ::GetClassNameW(hwnd, className, 16) > 0 && ::lstrcmpW(className, L"#32770") == 0;
}

LRESULT CALLBACK DialogKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // A modeless dialog shown over the modal one (the dialog the loop runs has no owner)
    // gets the dialog manager's keys too: Tab, Escape, Enter, access keys.
    if (code == MSGF_DIALOGBOX && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        const HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
        if (root != nullptr && ::GetWindow(root, GW_OWNER) != nullptr && IsDialogWindow(root) &&
            !(msg->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0) && ::IsDialogMessageW(root, msg)) {
            return TRUE;
        }
    }
    if (code >= 0 && msg->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0) {
        const HWND dialog = ::GetAncestor(msg->hwnd, GA_ROOT);
        if (const auto found = Commands().find(dialog); found != Commands().end()) {
            for (const WindowCommand& command : found->second) {
                if (msg->wParam == static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(command.letter)))) {
                    SendCommand(dialog, command.nID, BN_CLICKED);
                    return TRUE;
                }
            }
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void ShowContextMenu(HWND dialog, LPARAM lParam) {
    const auto found = Commands().find(dialog);
    if (found == Commands().end()) {
        return;
    }
    const HMENU menu = ::CreatePopupMenu();
    for (const WindowCommand& command : found->second) {
        std::wstring text = command.menuText + L"\tCtrl+";
        text += static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(command.letter)));
        ::AppendMenuW(menu, MF_STRING, command.nID, text.c_str());
    }
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // From the keyboard (Shift+F10, the menu key): at the window's corner.
    if (lParam == -1) {
        at = POINT{0, 0};
        ::ClientToScreen(dialog, &at);
    }
    const UINT nID = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, dialog, nullptr));
    ::DestroyMenu(menu);
    if (nID != 0) {
        SendCommand(dialog, nID, BN_CLICKED);
    }
}

LRESULT CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_CONTEXTMENU:
        // Reaches the dialog from the controls without a menu of their own (an edit field
        // shows its own).
        ShowContextMenu(hwnd, lParam);
        return 0;
    case WM_SYSCOMMAND:
        if (const auto found = Commands().find(hwnd); found != Commands().end()) {
            for (const WindowCommand& command : found->second) {
                if ((wParam & 0xFFF0) == command.nID) {
                    SendCommand(hwnd, command.nID, BN_CLICKED);
                    return 0;
                }
            }
        }
        break;
    case WM_NCDESTROY:
        Commands().erase(hwnd);
        ::RemoveWindowSubclass(hwnd, &DialogProcedure, kSubclassId);
        if (Commands().empty() && g_keyHook != nullptr) {
            ::UnhookWindowsHookEx(g_keyHook);
            g_keyHook = nullptr;
        }
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

void zem::AddWindowCommand(CDialog& dialog, UINT nID, const char* menuText, char letter) {
    const HWND hwnd = dialog.GetSafeHwnd();
    if (hwnd == nullptr) {
        return;
    }
    if (g_keyHook == nullptr) {
        g_keyHook = ::SetWindowsHookExW(WH_MSGFILTER, &DialogKeyFilter, nullptr, ::GetCurrentThreadId());
    }
    ::SetWindowSubclass(hwnd, &DialogProcedure, kSubclassId, 0);
    const std::wstring text = zem::detail::Widen(menuText ? menuText : "");
    Commands()[hwnd].push_back(WindowCommand{nID, text, letter});
    if (const HMENU system = ::GetSystemMenu(hwnd, FALSE)) {
        ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(system, MF_STRING, nID, text.c_str());
    }
}

void zem::NotifyDoubleClicks(CWnd& control) {
    const HWND hwnd = control.GetSafeHwnd();
    if (hwnd == nullptr) {
        return;
    }
    // A static tells its dialog of clicks (STN_DBLCLK through WM_COMMAND) only with SS_NOTIFY.
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, ::GetWindowLongPtrW(hwnd, GWL_STYLE) | SS_NOTIFY);
}
