// CWnd over Win32 windows: the object holds the window's handle, and every call is the
// platform's own call on it.

#include "framework/ui/wnd.h"

#include <oleacc.h>

#include <utility>
#include <vector>

#include "framework/ui/dialogcontrols.h"
#include "framework/ui/dialogdataexchange.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wnd_win32.h"

namespace {

// Windows and their objects, on the main thread only.
std::map<HWND, CWnd*>& Objects() {
    // Built on the first call, so a CWnd can be bound whatever the order in which static objects
    // are initialised. The map owns neither side: Bind adds and removes the entries, and an entry
    // left behind would send FromHandle to a dead object.
    static std::map<HWND, CWnd*> objects;
    return objects;
}

// Without the annotation service this returns quietly, and the control keeps its standard answer.
// The service object is needed only for the call, so it is created and released each time.
void Annotate(HWND hwnd, const MSAAPROPID& property, const char* text) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&services)))) {
        return;
    }
    const std::wstring wide = zem::detail::Widen(text);
    // The object and child ids must be those that SetAccessibleName puts in its change event, or a
    // listener would ask about a different element.
    services->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property, wide.c_str());
    services->Release();
}

CString TextOf(HWND hwnd) {
    if (hwnd == nullptr) {
        return CString();
    }
    const int length = ::GetWindowTextLengthA(hwnd);
    // The reported length leaves out the terminator, hence the extra place: "OK" gives length 2
    // and a buffer of 3. The zero fill makes the result an empty text when nothing is copied.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowTextA(hwnd, buffer.data(), length + 1);
    return CString(buffer.data());
}

}  // namespace

void WndAccess::Bind(CWnd& wnd, HWND hwnd, bool ownsWindow) {
    auto& impl = Of(wnd);
    if (impl.hwnd != nullptr) {
        Objects().erase(impl.hwnd);
        // A control object that goes before its dialog's window (a member of the dialog's
        // class, destroyed before the base's destructor runs) leaves the dialog's record.
        if (const auto parent = Objects().find(::GetParent(impl.hwnd)); parent != Objects().end()) {
            std::erase_if(Of(*parent->second).attached, [&wnd](const auto& entry) { return entry.second == &wnd; });
        }
    }
    if (hwnd == nullptr) {
        for (const auto& [id, pControl] : std::exchange(impl.attached, {})) {
            Bind(*pControl, nullptr, false);
        }
        impl.wrappers.clear();
        if (impl.shownCopy != nullptr) {
            ::DeleteObject(impl.shownCopy);
        }
        impl.shownCopy = nullptr;
        impl.shownBitmap = nullptr;
        impl.hTooltip = nullptr;
        impl.liveDescription = nullptr;
    } else {
        Objects()[hwnd] = &wnd;
    }
    impl.hwnd = hwnd;
    impl.ownsWindow = ownsWindow;
}

CWnd* WndAccess::FromHandle(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    if (const auto found = Objects().find(hwnd); found != Objects().end()) {
        return found->second;
    }
    // An unknown handle is looked up through its parent, recursively for a control inside a
    // control. GetDlgItem creates and binds a wrapper if need be, so the next lookup of the same
    // handle ends at the map.
    if (CWnd* pParent = FromHandle(::GetParent(hwnd)); pParent != nullptr && pParent->GetSafeHwnd() != nullptr) {
        return pParent->GetDlgItem(::GetDlgCtrlID(hwnd));
    }
    return nullptr;
}

std::weak_ptr<void> WndAccessBase::LifeToken(CWnd& wnd) {
    return wnd.m_pImpl->life;
}

WndMessage& WndAccessBase::Message(CWnd& wnd) {
    return wnd.m_pImpl->message;
}

bool zem::detail::AttachDialogControl(CWnd& parent, int nID, CWnd& control) {
    const HWND hwndControl = parent.GetSafeHwnd() != nullptr ? ::GetDlgItem(parent.GetSafeHwnd(), nID) : nullptr;
    if (hwndControl == nullptr) {
        return false;
    }
    auto& parentImpl = WndAccess::Of(parent);
    // The object that answered for the control until now goes, with its record: the one
    // the window kept, or the one attached before, which is left with no window.
    if (auto wrapper = parentImpl.wrappers.find(nID); wrapper != parentImpl.wrappers.end()) {
        WndAccess::Bind(*wrapper->second, nullptr, false);
        parentImpl.wrappers.erase(wrapper);
    }
    if (const auto before = parentImpl.attached.find(nID); before != parentImpl.attached.end()) {
        WndAccess::Bind(*before->second, nullptr, false);
    }
    WndAccess::Bind(control, hwndControl, false);
    parentImpl.attached[nID] = &control;
    return true;
}

void zem::detail::SelectWholeText(CWnd& control) {
    // A longer class name is cut to 15 characters, which cannot make it equal to "Edit".
    char className[16] = {};
    if (const HWND hwnd = control.GetSafeHwnd(); hwnd != nullptr &&
                                                 ::GetClassNameA(hwnd, className, sizeof className) > 0 &&
                                                 ::lstrcmpiA(className, "Edit") == 0) {
        ::SendMessageA(hwnd, EM_SETSEL, 0, -1);
    }
}

void zem::detail::AnnotateName(HWND hwnd, const char* text) {
    Annotate(hwnd, PROPID_ACC_NAME, text);
}

void zem::detail::AnnotateDescription(HWND hwnd, const char* text) {
    Annotate(hwnd, PROPID_ACC_DESCRIPTION, text);
}

std::wstring zem::detail::Widen(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::wstring();
    }
    // The length -1 makes the count include the terminator: "abc" gives 4, and the resize below
    // brings the string back to 3.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length) - 1);
    return wide;
}

int zem::detail::ScreenDpi() {
    static const int dpi = [] {
        const HDC screen = ::GetDC(nullptr);
        const int dotsPerInch = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen != nullptr) {
            ::ReleaseDC(nullptr, screen);
        }
        return dotsPerInch > 0 ? dotsPerInch : 96;
    }();
    return dpi;
}

HINSTANCE zem::detail::ResourceModule() {
    return ::GetModuleHandleA(nullptr);
}

CWnd::CWnd() : m_pImpl(std::make_unique<Impl>()) {}

CWnd::~CWnd() {
    // Cleared first, so that AfxGetApp's object does not keep a pointer to a window object that is
    // ending.
    if (CWinApp* pApp = AfxGetApp(); pApp != nullptr && pApp->m_pMainWnd == this) {
        pApp->m_pMainWnd = nullptr;
    }
    if (m_pImpl->ownsWindow && m_pImpl->hwnd != nullptr) {
        const HWND hwnd = m_pImpl->hwnd;
        // Unbound before the window goes, so that messages sent during its destruction no longer
        // find this half-destroyed object through the map. A window that is not owned only loses
        // its link and stays with its dialog.
        WndAccess::Bind(*this, nullptr, false);
        ::DestroyWindow(hwnd);
    } else if (m_pImpl->hwnd != nullptr) {
        WndAccess::Bind(*this, nullptr, false);
    }
}

HWND CWnd::GetSafeHwnd() const {
    return m_pImpl->hwnd;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    const HWND hwnd = m_pImpl->hwnd;
    if (hwnd == nullptr) {
        return FALSE;
    }
    // A control that loses its input while it has the focus would leave no control with it
    // (Tab then does nothing): the focus moves on first, as Tab would move it.
    if (const HWND focus = ::GetFocus(); !bEnable && focus != nullptr && (focus == hwnd || ::IsChild(hwnd, focus)) &&
                                         (::GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        const HWND dialog = ::GetAncestor(hwnd, GA_ROOT);
        if (const HWND next = ::GetNextDlgTabItem(dialog, hwnd, FALSE); next != nullptr && next != hwnd) {
            ::SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
        }
    }
    return ::EnableWindow(hwnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const {
    return m_pImpl->hwnd != nullptr ? ::IsWindowEnabled(m_pImpl->hwnd) : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (m_pImpl->hwnd == nullptr) {
        return FALSE;
    }
    const BOOL wasVisible = ::ShowWindow(m_pImpl->hwnd, nCmdShow);
    if (nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_RESTORE) {
        ::SetForegroundWindow(m_pImpl->hwnd);
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_pImpl->hwnd != nullptr ? ::IsWindowVisible(m_pImpl->hwnd) : FALSE;
}

BOOL CWnd::IsIconic() const {
    return m_pImpl->hwnd != nullptr ? ::IsIconic(m_pImpl->hwnd) : FALSE;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (m_pImpl->hwnd == nullptr) {
        return nullptr;
    }
    // The window uses the handle itself, so the icon must stay valid for as long as it is set.
    return reinterpret_cast<HICON>(
        ::SendMessageA(m_pImpl->hwnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    if (m_pImpl->hwnd == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<HICON>(::SendMessageA(m_pImpl->hwnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
}

void CWnd::SetWindowText(const char* lpszString) {
    if (m_pImpl->hwnd != nullptr) {
        ::SetWindowTextA(m_pImpl->hwnd, lpszString != nullptr ? lpszString : "");
    }
}

CString CWnd::GetWindowText() const {
    return TextOf(m_pImpl->hwnd);
}

CWnd* CWnd::GetDlgItem(int nID) const {
    if (m_pImpl->hwnd == nullptr) {
        return nullptr;
    }
    // The platform is asked first, so an entry in either map counts only while the control exists.
    const HWND hwndControl = ::GetDlgItem(m_pImpl->hwnd, nID);
    if (hwndControl == nullptr) {
        return nullptr;
    }
    if (const auto attached = m_pImpl->attached.find(nID); attached != m_pImpl->attached.end()) {
        return attached->second;
    }
    std::unique_ptr<CWnd>& wrapper = m_pImpl->wrappers[nID];
    if (!wrapper) {
        wrapper = std::make_unique<CWnd>();
        WndAccess::Bind(*wrapper, hwndControl, false);
    }
    return wrapper.get();
}

int CWnd::GetDlgCtrlID() const {
    // Only a child window has an id; for others the platform keeps a menu handle in that place.
    return m_pImpl->hwnd != nullptr && (::GetWindowLongPtrA(m_pImpl->hwnd, GWL_STYLE) & WS_CHILD) != 0
               ? ::GetDlgCtrlID(m_pImpl->hwnd)
               : 0;
}

void CWnd::SetDlgItemText(int nID, const char* lpszString) {
    if (m_pImpl->hwnd != nullptr) {
        ::SetDlgItemTextA(m_pImpl->hwnd, nID, lpszString != nullptr ? lpszString : "");
    }
}

CString CWnd::GetDlgItemText(int nID) const {
    return m_pImpl->hwnd != nullptr ? TextOf(::GetDlgItem(m_pImpl->hwnd, nID)) : CString();
}

CWnd* CWnd::SetFocus() {
    if (m_pImpl->hwnd == nullptr) {
        return nullptr;
    }
    // The window that had the focus may get its wrapper only now, inside FromHandle; a window of
    // another program or of no known dialog gives nullptr.
    return WndAccess::FromHandle(::SetFocus(m_pImpl->hwnd));
}

CWnd* CWnd::GetFocus() {
    return WndAccess::FromHandle(::GetFocus());
}

void CWnd::SetAccessibleName(const char* lpszName) {
    if (m_pImpl->hwnd != nullptr) {
        // The name is set before the event is raised, since a listener may ask for it straight
        // away.
        zem::detail::AnnotateName(m_pImpl->hwnd, lpszName != nullptr ? lpszName : "");
        ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, m_pImpl->hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
}

void CWnd::SetLiveDescription(std::function<CString()> textOnDemand) {
    if (m_pImpl->hwnd == nullptr) {
        return;
    }
    // Stored first because ShowLiveDescription receives only the window. A later call replaces the
    // function, and unbinding releases it.
    m_pImpl->liveDescription = std::move(textOnDemand);
    zem::detail::ShowLiveDescription(*this);
}

void CWnd::GetWindowRect(CRect* lpRect) const {
    // Without a window the caller gets an all-zero rectangle, not its old values.
    RECT rect{};
    if (m_pImpl->hwnd != nullptr) {
        ::GetWindowRect(m_pImpl->hwnd, &rect);
    }
    *lpRect = CRect(rect.left, rect.top, rect.right, rect.bottom);
}

void CWnd::GetClientRect(CRect* lpRect) const {
    RECT rect{};
    if (m_pImpl->hwnd != nullptr) {
        ::GetClientRect(m_pImpl->hwnd, &rect);
    }
    *lpRect = CRect(rect.left, rect.top, rect.right, rect.bottom);
}

void CWnd::ScreenToClient(CRect* lpRect) const {
    if (m_pImpl->hwnd == nullptr) {
        return;
    }
    // Both corners are moved by the same offset: with the client area's origin at (100, 50) on the
    // screen, (110, 60, 210, 90) becomes (10, 10, 110, 40). Without a window the rectangle is left
    // as it was.
    POINT corners[2] = {{lpRect->left, lpRect->top}, {lpRect->right, lpRect->bottom}};
    ::MapWindowPoints(HWND_DESKTOP, m_pImpl->hwnd, corners, 2);
    *lpRect = CRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
}

LRESULT CWnd::SendMessage(UINT message) {
    if (message == WM_CLOSE && m_pImpl->hwnd != nullptr) {
        ::SendMessageA(m_pImpl->hwnd, WM_CLOSE, 0, 0);
    }
    return 0;
}

BOOL CWnd::DestroyWindow() {
    if (m_pImpl->hwnd == nullptr) {
        return FALSE;
    }
    // Copied because Bind clears the member. As the object is unbound first, a second call made
    // during the destruction finds no window and returns FALSE.
    const HWND hwnd = m_pImpl->hwnd;
    WndAccess::Bind(*this, nullptr, false);
    ::DestroyWindow(hwnd);
    return TRUE;
}
