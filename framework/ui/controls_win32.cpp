// The controls over the platform's own: push buttons, edit fields and statics made by the
// dialog manager from the template, bitmaps loaded from the executable's resources.

#include "framework/ui/controls.h"

#include <mutex>

#include "framework/ui/wnd_win32.h"

namespace {

// The window property that a picture static carries: the resource id of the bitmap it
// shows (0 for none). Another program (a test, an accessibility aid) cannot compare image
// handles, which are the showing process's own, but it can read the property.
constexpr char kPictureProperty[] = "ZemServer.Picture";

// The resource each loaded bitmap came from.
struct LoadedBitmaps {
    std::mutex mutex;
    std::map<HBITMAP, UINT> ids;
};

LoadedBitmaps& Loaded() {
    static LoadedBitmaps loaded;
    return loaded;
}

// The live description is asked again once a second while its window shows, so that
// assistive technologies and a tooltip that shows follow a change.
constexpr UINT_PTR kDescriptionTimer = 1;
constexpr UINT kDescriptionPeriodMs = 1000;

void RefreshDescription(CWnd& wnd) {
    auto& impl = WndAccess::Of(wnd);
    if (!impl.liveDescription) {
        return;
    }
    const std::string text = impl.liveDescription().GetString();
    if (text == impl.tipText) {
        return;
    }
    impl.tipText = text;
    zem::detail::AnnotateDescription(impl.hwnd, text.c_str());
    ::NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, impl.hwnd, OBJID_CLIENT, CHILDID_SELF);
    if (impl.hTooltip != nullptr && ::IsWindowVisible(impl.hTooltip)) {
        ::SendMessageA(impl.hTooltip, TTM_UPDATE, 0, 0);
    }
}

void CALLBACK DescriptionTimer(HWND hwnd, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
    if (CWnd* pWnd = WndAccess::FromHandle(hwnd); pWnd != nullptr && ::IsWindowVisible(hwnd)) {
        RefreshDescription(*pWnd);
    }
}

UINT ResourceIdOf(HBITMAP hBitmap) {
    LoadedBitmaps& loaded = Loaded();
    std::lock_guard lock(loaded.mutex);
    const auto found = loaded.ids.find(hBitmap);
    return found != loaded.ids.end() ? found->second : 0;
}

}  // namespace

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    DWORD start = 0;
    DWORD end = 0;
    if (GetSafeHwnd() != nullptr) {
        ::SendMessageA(GetSafeHwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    }
    nStartChar = static_cast<int>(start);
    nEndChar = static_cast<int>(end);
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap() {
    LoadBitmap(0);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    if (m_hBitmap != nullptr) {
        LoadedBitmaps& loaded = Loaded();
        std::lock_guard lock(loaded.mutex);
        loaded.ids.erase(m_hBitmap);
        ::DeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
    }
    if (nIDResource == 0) {
        return FALSE;
    }
    m_hBitmap = static_cast<HBITMAP>(::LoadImageA(zem::detail::ResourceModule(), MAKEINTRESOURCEA(nIDResource),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (m_hBitmap == nullptr) {
        return FALSE;
    }
    LoadedBitmaps& loaded = Loaded();
    std::lock_guard lock(loaded.mutex);
    loaded.ids[m_hBitmap] = nIDResource;
    return TRUE;
}

CBitmap::operator HBITMAP() const {
    return m_hBitmap;
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const {
    if (m_hBitmap == nullptr) {
        *pBitMap = BITMAP{};
        return 0;
    }
    return ::GetObjectA(m_hBitmap, sizeof(BITMAP), pBitMap);
}

HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
    const HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) {
        return nullptr;
    }
    auto& impl = WndAccess::Of(*this);
    // The control shows a copy of its own, so that the CBitmap may go while it shows.
    const HBITMAP copy = zem::detail::ScaledPicture(hBitmap);
    ::SendMessageA(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(copy));
    if (impl.shownCopy != nullptr) {
        ::DeleteObject(impl.shownCopy);
    }
    impl.shownCopy = copy;
    ::SetPropA(hwnd, kPictureProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(ResourceIdOf(hBitmap))));
    return std::exchange(impl.shownBitmap, hBitmap);
}

HBITMAP CStatic::GetBitmap() const {
    return GetSafeHwnd() != nullptr ? WndAccess::Of(*this).shownBitmap : nullptr;
}

HBITMAP zem::detail::ScaledPicture(HBITMAP source) {
    BITMAP size{};
    if (source == nullptr || ::GetObjectA(source, sizeof size, &size) == 0) {
        return nullptr;
    }
    const int dpi = ScreenDpi();
    return static_cast<HBITMAP>(::CopyImage(source, IMAGE_BITMAP, ::MulDiv(size.bmWidth, dpi, 96),
                                            ::MulDiv(size.bmHeight, dpi, 96), LR_CREATEDIBSECTION));
}

void zem::detail::ShowLiveDescription(CWnd& wnd) {
    auto& impl = WndAccess::Of(wnd);
    const HWND hwnd = impl.hwnd;
    const HWND owner = ::GetParent(hwnd) != nullptr ? ::GetParent(hwnd) : hwnd;
    if (impl.hTooltip == nullptr) {
        impl.hTooltip = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, ResourceModule(), nullptr);
        if (impl.hTooltip == nullptr) {
            return;
        }
        // A static lets the mouse through to its dialog unless it asks for notifications.
        char className[16] = {};
        if (::GetClassNameA(hwnd, className, sizeof className) > 0 && ::lstrcmpiA(className, "Static") == 0) {
            ::SetWindowLongPtrA(hwnd, GWL_STYLE, ::GetWindowLongPtrA(hwnd, GWL_STYLE) | SS_NOTIFY);
        }
        TOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = owner;
        tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(impl.hTooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        // Several lines: the text's own line breaks.
        ::SendMessageA(impl.hTooltip, TTM_SETMAXTIPWIDTH, 0, 400);
        ::SetTimer(hwnd, kDescriptionTimer, kDescriptionPeriodMs, &DescriptionTimer);
    }
    impl.tipText.clear();
    RefreshDescription(wnd);
}

bool zem::detail::AnswerTooltip(LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || (header->code != TTN_GETDISPINFOA && header->code != TTN_GETDISPINFOW)) {
        return false;
    }
    CWnd* pWnd = WndAccess::FromHandle(reinterpret_cast<HWND>(header->idFrom));
    if (pWnd == nullptr) {
        return false;
    }
    // Assistive technologies read the same text as the tooltip shows.
    RefreshDescription(*pWnd);
    auto& impl = WndAccess::Of(*pWnd);
    if (header->code == TTN_GETDISPINFOA) {
        reinterpret_cast<NMTTDISPINFOA*>(lParam)->lpszText = impl.tipText.data();
    } else {
        impl.tipWideText = Widen(impl.tipText.c_str());
        reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = impl.tipWideText.data();
    }
    return true;
}
