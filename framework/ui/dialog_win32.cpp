// CDialog as a Win32 dialog: the registered template written out as the dialog manager's
// in-memory template and made by CreateDialogIndirectParam, so that dialog units, the
// dialog font, Tab, Enter, Escape and the close box are the dialog manager's own. A modal
// dialog runs in a loop of this file rather than in DialogBoxIndirectParam's: that one
// ends only through EndDialog and destroys the window itself afterwards, while here the
// window may also be destroyed at once (DestroyWindow) and the loop ends with it.

#include "framework/ui/dialog.h"

#include <utility>

#include "framework/ui/winapp.h"
#include "framework/ui/wnd_win32.h"
#include "framework/ui/wndresources.h"

struct CDialog::State {
    UINT nIDTemplate = 0;
    CWnd* pParentWnd = nullptr;
    bool modal = false;
    // Set by EndDialog while the modal loop runs.
    bool ended = false;
    INT_PTR result = -1;
};

struct DialogAccess {
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void Initialise(CDialog& dialog, HWND hwnd);
    // Gives the first enabled control with WS_TABSTOP the focus.
    static void FocusFirstControl(HWND hwnd);
    // Serves the thread's messages until the dialog is ended or its window hwnd is gone.
    static void RunModalLoop(const CDialog& dialog, HWND hwnd);
};

namespace {

// A parent object without a window counts as no parent.
HWND ParentHandle(const CWnd* pParentWnd) {
    return pParentWnd != nullptr ? pParentWnd->GetSafeHwnd() : nullptr;
}

// F1 in a dialog of the program asks it for help (WM_HELP), whichever control has the
// focus. Seen in the dialog manager's modal loop, before it handles the key itself.
LRESULT CALLBACK HelpKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    // The filter also sees the messages of menus and other modal loops; those go on to the next
    // hook.
    if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
        // The key message names the control that has the focus; its root window is the dialog,
        // whose object is then looked up.
        const HWND dialog = ::GetAncestor(msg->hwnd, GA_ROOT);
        if (CWnd* pDialog = WndAccess::FromHandle(dialog);
            pDialog != nullptr && pDialog->IsKindOf(&CDialog::classCDialog)) {
            // Procedure reads none of these fields, but WM_HELP is defined to carry a HELPINFO.
            HELPINFO help{};
            help.cbSize = sizeof help;
            help.iContextType = HELPINFO_WINDOW;
            help.iCtrlId = ::GetDlgCtrlID(msg->hwnd);
            help.hItemHandle = msg->hwnd;
            help.MousePos = msg->pt;
            ::SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
            // Tells the dialog manager that the key is dealt with, so F1 is not handled a second
            // time.
            return TRUE;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The filter is the thread's while a dialog window of the program exists, modal or not:
// each one's keys pass through it.
struct HelpKeyFilterHold {
    int dialogs = 0;
    HHOOK hook = nullptr;
};

HelpKeyFilterHold& TheHelpKeyFilter() {
    static HelpKeyFilterHold hold;
    return hold;
}

void HoldHelpKeyFilter() {
    HelpKeyFilterHold& hold = TheHelpKeyFilter();
    if (hold.dialogs++ == 0) {
        hold.hook = ::SetWindowsHookExW(WH_MSGFILTER, &HelpKeyFilter, nullptr, ::GetCurrentThreadId());
    }
}

void ReleaseHelpKeyFilter() {
    HelpKeyFilterHold& hold = TheHelpKeyFilter();
    if (--hold.dialogs == 0 && hold.hook != nullptr) {
        ::UnhookWindowsHookEx(std::exchange(hold.hook, nullptr));
    }
}

HFONT TemplateFont(const DialogTemplate& dialogTemplate) {
    LOGFONTW font{};
    font.lfHeight = -::MulDiv(dialogTemplate.pointSize, zem::detail::ScreenDpi(), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::wstring face = zem::detail::Widen(dialogTemplate.fontName);
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&font);
}

}  // namespace

void DialogAccess::Initialise(CDialog& dialog, HWND hwnd) {
    WndAccess::Bind(dialog, hwnd, true);
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(dialog.m_pState->nIDTemplate);
    // What a window made before for its controls goes: that window is gone.
    zem::detail::DrawingObjects& drawn = WndAccess::Of(dialog).drawn;
    drawn.Release();
    // The controls draw their texts in the dialog's font, the one its units are measured
    // in, as the dialog manager gives it to a template's items; without one they would draw
    // in the system font, larger than the layout made room for.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
    if (font == nullptr && (pTemplate->style & DS_SETFONT) != 0) {
        drawn.font = TemplateFont(*pTemplate);
        font = drawn.font;
        ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // What the template says of a control beyond the dialog manager's own fields.
    std::vector<std::size_t> order;
    zem::detail::BuildDialogTemplate(*pTemplate, order);
    HWND child = ::GetWindow(hwnd, GW_CHILD);
    for (const std::size_t index : order) {
        if (child == nullptr) {
            break;
        }
        const DialogControlTemplate& control = pTemplate->controls[index];
        if (font != nullptr) {
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        if (control.accessibleName != nullptr) {
            zem::detail::AnnotateName(child, control.accessibleName);
        }
        if (zem::detail::IsPictureControl(control)) {
            const auto loaded =
                static_cast<HBITMAP>(::LoadImageA(zem::detail::ResourceModule(), MAKEINTRESOURCEA(control.nImageID),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
            if (loaded != nullptr) {
                const HBITMAP shown = zem::detail::ScaledPicture(loaded);
                ::DeleteObject(loaded);
                ::SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
                drawn.pictures.push_back(shown);
            }
        }
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
}

void DialogAccess::FocusFirstControl(HWND hwnd) {
    // As Tab does: the dialog manager's own first focus leaves the default push button
    // where it was, so Enter on a focused button would not click it.
    if (const HWND first = ::GetNextDlgTabItem(hwnd, nullptr, FALSE)) {
        ::SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    }
}

INT_PTR CALLBACK DialogAccess::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* pDialog = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        HoldHelpKeyFilter();
        Initialise(*pDialog, hwnd);
        if (pDialog->OnInitDialog() && pDialog->GetSafeHwnd() == hwnd) {
            FocusFirstControl(hwnd);
        }
        return FALSE;
    }
    auto* pDialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (pDialog == nullptr) {
        return FALSE;
    }
    switch (message) {
    case WM_COMMAND:
        WndAccess::Command(*pDialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        WndAccess::Close(*pDialog);
        return TRUE;
    case WM_PAINT:
        if (WndAccess::Paint(*pDialog)) {
            return FALSE;
        }
        // Painted by the handler itself (or not at all): the window counts as painted.
        ::ValidateRect(hwnd, nullptr);
        return TRUE;
    case WM_HELP:
        WndAccess::Command(*pDialog, ID_HELP, BN_CLICKED);
        return TRUE;
    case WM_NOTIFY:
        return zem::detail::AnswerTooltip(lParam) ? TRUE : FALSE;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        ReleaseHelpKeyFilter();
        if (pDialog->GetSafeHwnd() == hwnd) {
            WndAccess::Bind(*pDialog, nullptr, false);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void DialogAccess::RunModalLoop(const CDialog& dialog, HWND hwnd) {
    MSG msg;
    // The window's object lets go of it when the window is destroyed, however that came.
    while (!dialog.m_pState->ended && dialog.GetSafeHwnd() == hwnd) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The request to end the thread's loop belongs to the loop around this one,
            // which sees it again once the dialog has gone.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got < 0) {
            return;
        }
        // As the dialog manager's own modal loop: the thread's message filters, then the
        // dialog's keys, then the window the message is for.
        if (::CallMsgFilterW(&msg, MSGF_DIALOGBOX) || ::IsDialogMessageW(hwnd, &msg)) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_pState(std::make_unique<State>(State{nIDTemplate, pParentWnd})) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(m_pState->nIDTemplate);
    if (pTemplate == nullptr || GetSafeHwnd() != nullptr || AfxGetApp() == nullptr) {
        return -1;
    }
    std::vector<std::size_t> order;
    const std::vector<DWORD> data = zem::detail::BuildDialogTemplate(*pTemplate, order);
    m_pState->modal = true;
    m_pState->ended = false;
    m_pState->result = -1;
    // The owner takes no input while the dialog runs, and gets it back before the dialog's
    // window goes, so that the activation can return to it.
    const HWND owner = ParentHandle(m_pState->pParentWnd);
    const bool ownerDisabled = owner != nullptr && ::EnableWindow(owner, FALSE) == 0;
    const HWND hwnd = ::CreateDialogIndirectParamW(zem::detail::ResourceModule(),
                                                   reinterpret_cast<LPCDLGTEMPLATEW>(data.data()), owner,
                                                   &DialogAccess::Procedure, reinterpret_cast<LPARAM>(this));
    if (hwnd != nullptr) {
        DialogAccess::RunModalLoop(*this, hwnd);
    }
    if (ownerDisabled) {
        ::EnableWindow(owner, TRUE);
    }
    m_pState->modal = false;
    if (hwnd != nullptr && GetSafeHwnd() == hwnd) {
        DestroyWindow();
    }
    return m_pState->result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(nIDTemplate);
    // Checked before the State changes, so a refused call leaves the old template and parent in
    // place.
    if (pTemplate == nullptr || GetSafeHwnd() != nullptr) {
        return FALSE;
    }
    // Must be set before the window is made: Initialise looks the template up by this id during
    // WM_INITDIALOG.
    m_pState->nIDTemplate = nIDTemplate;
    m_pState->pParentWnd = pParentWnd;
    std::vector<std::size_t> order;
    const std::vector<DWORD> data = zem::detail::BuildDialogTemplate(*pTemplate, order);
    const HWND hwnd = ::CreateDialogIndirectParamW(
        zem::detail::ResourceModule(), reinterpret_cast<LPCDLGTEMPLATEW>(data.data()), ParentHandle(pParentWnd),
        &DialogAccess::Procedure, reinterpret_cast<LPARAM>(this));
    // If OnInitDialog destroyed the window, WM_NCDESTROY has unbound it and the handles no longer
    // match.
    return hwnd != nullptr && GetSafeHwnd() == hwnd ? TRUE : FALSE;
}

void CDialog::EndDialog(int nResult) {
    const HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) {
        return;
    }
    if (m_pState->modal) {
        m_pState->ended = true;
        m_pState->result = nResult;
    }
    ::ShowWindow(hwnd, SW_HIDE);
}

void CDialog::MapDialogRect(CRect* lpRect) const {
    RECT rect{lpRect->left, lpRect->top, lpRect->right, lpRect->bottom};
    if (GetSafeHwnd() != nullptr) {
        ::MapDialogRect(GetSafeHwnd(), &rect);
    } else {
        // The system's dialog base units: close to those of the dialog's own font.
        const LONG units = ::GetDialogBaseUnits();
        // The low word is the width and the high word the height: with 8 and 16, the point (3, 5)
        // becomes (6, 10).
        const int baseX = LOWORD(units);
        const int baseY = HIWORD(units);
        rect = RECT{::MulDiv(rect.left, baseX, 4), ::MulDiv(rect.top, baseY, 8), ::MulDiv(rect.right, baseX, 4),
                    ::MulDiv(rect.bottom, baseY, 8)};
    }
    *lpRect = CRect(rect.left, rect.top, rect.right, rect.bottom);
}

BOOL CDialog::DestroyWindow() {
    // The window goes at once; a modal loop sees its object let go of it and ends with the
    // EndDialog result, or -1 when there was none.
    return CWnd::DestroyWindow();
}
