#include "tests/support/windowdriving.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "framework/ui/wnd.h"
#include "tests/support/iconimages_win32.h"

// After the platform's own header, which it needs.
#include <commctrl.h>

namespace zemtest {

namespace {

std::wstring TextOf(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length) - 1);
    return narrow;
}

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// The text as a control shows it: an access key's "&" is not drawn, "&&" draws one.
std::wstring Shown(const std::wstring& text) {
    std::wstring shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) {
            ++i;
        }
        shown.push_back(text[i]);
    }
    return shown;
}

SIZE Extent(HWND hwnd, const std::wstring& text) {
    SIZE size{};
    const HDC dc = ::GetDC(hwnd);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
    // A control without a font of its own draws in the system font, which the device
    // context selects from the start.
    const HGDIOBJ previous = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    size.cy = metrics.tmHeight;
    if (previous != nullptr) {
        ::SelectObject(dc, previous);
    }
    ::ReleaseDC(hwnd, dc);
    return size;
}

HWND RootOf(CWnd* pWnd) {
    const HWND hwnd = pWnd != nullptr ? pWnd->GetSafeHwnd() : nullptr;
    return hwnd != nullptr ? ::GetAncestor(hwnd, GA_ROOT) : nullptr;
}

// Where pWnd's window delivers keys: the control that has the focus in it, else the window.
HWND KeyTarget(CWnd* pWnd) {
    const HWND root = RootOf(pWnd);
    const HWND focus = ::GetFocus();
    return focus != nullptr && root != nullptr && (focus == root || ::IsChild(root, focus)) ? focus : root;
}

// The dialog whose modal loop serves target's window: the window itself, or when it is a
// modeless window over another (its owner stays enabled, as a modal window's does not) the
// loop of that owner's window.
HWND LoopDialogOf(HWND target) {
    HWND dialog = ::GetAncestor(target, GA_ROOT);
    for (HWND owner = dialog != nullptr ? ::GetWindow(dialog, GW_OWNER) : nullptr;
         owner != nullptr && ::IsWindowEnabled(owner); owner = ::GetWindow(dialog, GW_OWNER)) {
        dialog = owner;
    }
    return dialog;
}

// Hands a message to the thread's windows as the dialog manager's modal loop does: the
// thread's message filters first, then the dialog manager of the loop's own dialog, else
// the window itself, its keys translated into characters (which the system posts).
void Deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = target;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = ::GetMessageTime();
    ::GetCursorPos(&msg.pt);
    if (::CallMsgFilterW(&msg, MSGF_DIALOGBOX)) {
        return;
    }
    const HWND dialog = LoopDialogOf(target);
    if (dialog != nullptr && ::IsDialogMessageW(dialog, &msg)) {
        return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

// Hands on, as the loop takes them from the queue next, the characters that translating a
// key posted.
void DeliverCharacters() {
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, WM_CHAR, WM_DEADCHAR, PM_REMOVE) ||
           ::PeekMessageW(&msg, nullptr, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE)) {
        Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
}

// The key's down and up flags in a key message's lParam: repeat count 1, and for the up
// message the previous state and the transition bits.
constexpr LPARAM kKeyDown = 1;
constexpr auto kKeyUp = static_cast<LPARAM>(0xC0000001u);
constexpr auto kAltDown = static_cast<LPARAM>(0x20000000u);

// A key message's lParam: flags and the key's scan code, which translating it into a
// character reads.
LPARAM KeyParam(UINT vk, LPARAM flags) {
    return flags | static_cast<LPARAM>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16);
}

UINT VirtualKey(Key key) {
    switch (key) {
    case Key::Enter:
        return VK_RETURN;
    case Key::Escape:
        return VK_ESCAPE;
    case Key::Space:
        return VK_SPACE;
    case Key::Tab:
        return VK_TAB;
    case Key::F1:
        return VK_F1;
    case Key::Delete:
        return VK_DELETE;
    }
    return 0;
}

// Presses and releases vk on target.
void PressAndRelease(HWND target, UINT vk) {
    if (target == nullptr) {
        return;
    }
    Deliver(target, WM_KEYDOWN, vk, KeyParam(vk, kKeyDown));
    DeliverCharacters();
    // The key comes up where the focus is now: a press can move it.
    if (const HWND up = ::GetFocus(); up != nullptr) {
        Deliver(up, WM_KEYUP, vk, KeyParam(vk, kKeyUp));
    }
}

// A modifier key held down for the scope, as the thread's key state (GetKeyState) and the
// windows that have the focus meanwhile see it.
class HeldKey {
public:
    HeldKey(HWND target, UINT vk) : m_vk(vk) {
        SetState(true);
        if (target != nullptr) {
            Deliver(target, WM_KEYDOWN, m_vk, KeyParam(m_vk, kKeyDown));
        }
    }
    ~HeldKey() {
        if (const HWND up = ::GetFocus(); up != nullptr) {
            Deliver(up, WM_KEYUP, m_vk, KeyParam(m_vk, kKeyUp));
        }
        SetState(false);
    }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

private:
    void SetState(bool down) const {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[m_vk] = down ? 0x80 : 0;
        ::SetKeyboardState(keys);
    }

    UINT m_vk;
};

// Where a mouse press at client point at of hwnd lands: hwnd, or, while it lets the mouse
// through (a static without notifications answers HTTRANSPARENT), the window beneath it,
// with at moved into that window's client area.
HWND MouseTarget(HWND hwnd, POINT& at) {
    POINT screen = at;
    ::ClientToScreen(hwnd, &screen);
    while (hwnd != nullptr && static_cast<LRESULT>(::SendMessageW(hwnd, WM_NCHITTEST, 0,
                                                                  MAKELPARAM(screen.x, screen.y))) == HTTRANSPARENT) {
        hwnd = ::GetParent(hwnd);
    }
    at = screen;
    if (hwnd != nullptr) {
        ::ScreenToClient(hwnd, &at);
    }
    return hwnd;
}

LPARAM PointParam(POINT at) {
    return MAKELPARAM(at.x, at.y);
}

// A press and release of the left button at client point at of hwnd. A control that tracks
// the mouse inside its press (a list's drag detection) finds the release waiting in the
// queue, as it would a user's; otherwise the release is handed on here.
void LeftClickAt(HWND hwnd, POINT at, WPARAM modifiers, UINT press = WM_LBUTTONDOWN) {
    ::PostMessageW(hwnd, WM_LBUTTONUP, modifiers, PointParam(at));
    Deliver(hwnd, press, modifiers | MK_LBUTTON, PointParam(at));
    MSG release{};
    if (::IsWindow(hwnd) && ::PeekMessageW(&release, hwnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE)) {
        Deliver(release.hwnd, release.message, release.wParam, release.lParam);
    }
}

POINT CentreOf(HWND hwnd) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    return POINT{client.right / 2, client.bottom / 2};
}

// An open menu of this thread, read and answered from inside the menu's own loop.
struct MenuChoice {
    std::string wanted;
    bool read = false;
    bool done = false;
    // The wanted item's position; -1 for none.
    int chosen = -1;
    // The highlighted item's position when the last Down arrow was sent (the menu has taken
    // it once another one is highlighted); kNoKey before the first.
    int downFrom = kNoKey;
    std::size_t downs = 0;
    std::vector<std::string> items;

    static constexpr int kNoKey = -2;
};

MenuChoice* g_menuChoice = nullptr;

BOOL CALLBACK FindMenuWindow(HWND hwnd, LPARAM lParam) {
    if (ClassOf(hwnd) == "#32768" && ::IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(lParam) = hwnd;
        return FALSE;
    }
    return TRUE;
}

void ReadMenu(HMENU menu, MenuChoice& choice) {
    choice.read = true;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if ((info.fType & MFT_SEPARATOR) != 0) {
            continue;
        }
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        const std::wstring shown(text);
        choice.items.push_back(Narrow(shown));
        if (choice.chosen < 0 && (info.fState & MFS_DISABLED) == 0 &&
            Narrow(Shown(shown.substr(0, shown.find(L'\t')))) == choice.wanted) {
            choice.chosen = i;
        }
    }
}

int HighlightedItem(HMENU menu) {
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        if ((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) != 0) {
            return i;
        }
    }
    return -1;
}

// One step of choosing from the open menu as the keyboard does: the Down arrow until the
// wanted item is highlighted, one key at a time as the menu takes them, then Enter. A menu
// without the item, or one that never comes to it, is closed.
void StepOpenMenu() {
    MenuChoice* choice = g_menuChoice;
    if (choice == nullptr || choice->done) {
        return;
    }
    HWND menuWindow = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindMenuWindow, reinterpret_cast<LPARAM>(&menuWindow));
    const auto menu =
        menuWindow != nullptr ? reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0)) : nullptr;
    if (menu == nullptr) {
        return;
    }
    if (!choice->read) {
        ReadMenu(menu, *choice);
    }
    const int highlighted = HighlightedItem(menu);
    if (choice->downFrom != MenuChoice::kNoKey && highlighted == choice->downFrom) {
        return;
    }
    const HWND keys = ::GetFocus() != nullptr ? ::GetFocus() : menuWindow;
    if (choice->chosen >= 0 && highlighted == choice->chosen) {
        choice->done = true;
        ::PostMessageW(keys, WM_KEYDOWN, VK_RETURN, KeyParam(VK_RETURN, kKeyDown));
        return;
    }
    if (choice->chosen < 0 || choice->downs > 2 * choice->items.size() + 2) {
        choice->done = true;
        ::EndMenu();
        return;
    }
    choice->downFrom = highlighted;
    ++choice->downs;
    ::PostMessageW(keys, WM_KEYDOWN, VK_DOWN, KeyParam(VK_DOWN, kKeyDown));
}

LRESULT CALLBACK MenuLoopFilter(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_MENU) {
        StepOpenMenu();
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK MenuTimer(HWND, UINT, UINT_PTR, DWORD) {
    StepOpenMenu();
}

// Runs open, which opens a menu of this thread and returns when it has closed, and chooses
// wanted from that menu; the menu's items.
std::vector<std::string> ChooseFromMenuOpenedBy(const std::function<void()>& open, const std::string& wanted) {
    MenuChoice choice;
    choice.wanted = wanted;
    g_menuChoice = &choice;
    // The menu runs a loop of its own until it closes: its message filter and a timer reach
    // it from inside, whichever comes first.
    const HHOOK hook = ::SetWindowsHookExW(WH_MSGFILTER, &MenuLoopFilter, nullptr, ::GetCurrentThreadId());
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, &MenuTimer);
    open();
    ::KillTimer(nullptr, timer);
    ::UnhookWindowsHookEx(hook);
    g_menuChoice = nullptr;
    return choice.items;
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A PNG chunk: its length, type, data and the CRC-32 of type and data.
void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data) {
    AppendBigEndian(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = start; i < file.size(); ++i) {
        crc ^= file[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    AppendBigEndian(file, crc ^ 0xFFFFFFFFu);
}

struct BoxSearch {
    std::vector<HWND> boxes;
};

// A message box: the system's dialog class, with a text static and push buttons, and
// bound to no dialog of the program's (whose windows answer for themselves).
bool IsMessageBox(HWND hwnd) {
    if (ClassOf(hwnd) != "#32770" || !::IsWindowVisible(hwnd)) {
        return false;
    }
    for (HWND child = ::GetWindow(hwnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Static" && (::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            return true;
        }
    }
    return false;
}

BOOL CALLBACK CollectBox(HWND hwnd, LPARAM lParam) {
    if (IsMessageBox(hwnd)) {
        reinterpret_cast<BoxSearch*>(lParam)->boxes.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

void PressKey(CWnd* pWnd, Key key) {
    PressAndRelease(KeyTarget(pWnd), VirtualKey(key));
}

void PressKeyWhereFocused(Key key) {
    PressAndRelease(::GetFocus(), VirtualKey(key));
}

double DesktopScale() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi / 96.0;
}

void EndIdleToolkitThreads() {}

void PressCtrlKey(CWnd* pWnd, char letter) {
    const HWND target = KeyTarget(pWnd);
    if (target == nullptr) {
        return;
    }
    const auto upper = static_cast<UINT>(std::toupper(static_cast<unsigned char>(letter)));
    const HeldKey control(target, VK_CONTROL);
    PressAndRelease(::GetFocus() != nullptr ? ::GetFocus() : target, upper);
}

void DoubleClick(CWnd* pControl) {
    const HWND control = pControl != nullptr ? pControl->GetSafeHwnd() : nullptr;
    if (control == nullptr) {
        return;
    }
    POINT at = CentreOf(control);
    const HWND target = MouseTarget(control, at);
    if (target == nullptr) {
        return;
    }
    LeftClickAt(target, at, 0);
    // A window whose class takes no double-clicks gets a second press instead.
    const bool takesDoubleClicks = (::GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS) != 0;
    if (::IsWindow(target)) {
        LeftClickAt(target, at, 0, takesDoubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
    }
}

void ClickListRow(CWnd* pList, int nRow, bool bExtend) {
    const HWND list = pList != nullptr ? pList->GetSafeHwnd() : nullptr;
    RECT row{};
    row.left = LVIR_LABEL;
    if (list == nullptr ||
        !::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&row))) {
        return;
    }
    const POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    if (!bExtend) {
        LeftClickAt(list, at, 0);
        return;
    }
    const HeldKey control(list, VK_CONTROL);
    LeftClickAt(list, at, MK_CONTROL);
}

void ClickListHeading(CWnd* pList, int nColumn) {
    const HWND list = pList != nullptr ? pList->GetSafeHwnd() : nullptr;
    const HWND header = list != nullptr ? reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0)) : nullptr;
    RECT heading{};
    if (header == nullptr ||
        !::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(nColumn), reinterpret_cast<LPARAM>(&heading))) {
        return;
    }
    LeftClickAt(header, POINT{(heading.left + heading.right) / 2, (heading.top + heading.bottom) / 2}, 0);
}

std::vector<std::string> ChooseFromContextMenu(CWnd* pWnd, const std::string& item) {
    const HWND hwnd = pWnd != nullptr ? pWnd->GetSafeHwnd() : nullptr;
    if (hwnd == nullptr) {
        return {};
    }
    POINT at = CentreOf(hwnd);
    ::ClientToScreen(hwnd, &at);
    // What a right-click's release asks of the window under it.
    return ChooseFromMenuOpenedBy(
        [&] { ::SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), PointParam(at)); }, item);
}

std::vector<std::string> ChooseFromWindowMenu(CWnd* pWnd, const std::string& item) {
    if (RootOf(pWnd) == nullptr) {
        return {};
    }
    return ChooseFromMenuOpenedBy([&] { PressAccessKey(pWnd, ' '); }, item);
}

void PressAccessKey(CWnd* pWnd, char letter) {
    const HWND target = KeyTarget(pWnd);
    if (target == nullptr) {
        return;
    }
    const auto vk = static_cast<UINT>(std::toupper(static_cast<unsigned char>(letter)));
    Deliver(target, WM_SYSKEYDOWN, vk, KeyParam(vk, kKeyDown | kAltDown));
    DeliverCharacters();
    if (const HWND up = KeyTarget(pWnd); up != nullptr) {
        Deliver(up, WM_SYSKEYUP, vk, KeyParam(vk, kKeyUp | kAltDown));
    }
}

void Click(CWnd* pButton) {
    const HWND button = pButton != nullptr ? pButton->GetSafeHwnd() : nullptr;
    // The system gives a disabled window no mouse input.
    if (button == nullptr || !::IsWindowEnabled(button) || !::IsWindowVisible(button)) {
        return;
    }
    // The button takes the focus and tells its dialog, as a click of the mouse does.
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

bool WindowImage::SavePng(const std::string& path) const {
    // Rows of filter byte 0 and RGB, in stored (uncompressed) deflate blocks.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = Pixel(x, y);
            raw.insert(raw.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p)});
        }
    }
    std::vector<std::uint8_t> deflated{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        deflated.push_back(at + length == raw.size() ? 1 : 0);
        deflated.insert(deflated.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
        deflated.insert(deflated.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                        raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBigEndian(deflated, (b << 16) | a);

    std::vector<std::uint8_t> header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    AppendChunk(file, "IHDR", header);
    AppendChunk(file, "IDAT", deflated);
    AppendChunk(file, "IEND", {});
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

WindowImage GrabWindow(CWnd* pWnd) {
    WindowImage result;
    const HWND hwnd = pWnd != nullptr ? pWnd->GetSafeHwnd() : nullptr;
    if (hwnd == nullptr) {
        return result;
    }
    RECT client{};
    ::GetClientRect(hwnd, &client);
    result.width = client.right;
    result.height = client.bottom;
    const HDC windowDc = ::GetDC(hwnd);
    const HDC memory = ::CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = result.width;
    info.bmiHeader.biHeight = -result.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP picture = ::CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = ::SelectObject(memory, picture);
    // The pixels the window shows, once it and its controls have painted what is due.
    // Asking the window to print itself (PrintWindow, WM_PRINT) is no picture of that:
    // under Wine it prints no child controls, and the standard controls, printed one by
    // one, leave out their frames, pictures and disabled texts.
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::BitBlt(memory, 0, 0, result.width, result.height, windowDc, 0, 0, SRCCOPY);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    result.pixels.assign(pixels, pixels + static_cast<std::size_t>(result.width) * result.height);
    for (std::uint32_t& pixel : result.pixels) {
        pixel &= 0x00FFFFFFu;
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(picture);
    ::DeleteDC(memory);
    ::ReleaseDC(hwnd, windowDc);
    return result;
}

WindowTraits DescribeWindow(CWnd* pWnd) {
    WindowTraits traits;
    const HWND hwnd = pWnd != nullptr ? pWnd->GetSafeHwnd() : nullptr;
    if (hwnd == nullptr) {
        return traits;
    }
    traits.title = Narrow(TextOf(hwnd));
    for (const WPARAM which : {ICON_BIG, ICON_SMALL}) {
        const auto icon = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, which, 0));
        const std::vector<int> sizes = zemtest::IconImageSizes(icon);
        traits.iconSizes.insert(traits.iconSizes.end(), sizes.begin(), sizes.end());
    }
    std::sort(traits.iconSizes.begin(), traits.iconSizes.end());
    traits.iconSizes.erase(std::unique(traits.iconSizes.begin(), traits.iconSizes.end()), traits.iconSizes.end());
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    traits.fixedSize = (style & WS_THICKFRAME) == 0;
    traits.minimizeButton = (style & WS_MINIMIZEBOX) != 0;
    traits.maximizeButton = (style & WS_MAXIMIZEBOX) != 0;
    traits.ownTaskbarEntry = (exStyle & WS_EX_APPWINDOW) != 0 || ::GetWindow(hwnd, GW_OWNER) == nullptr;
    return traits;
}

std::vector<ControlText> MeasureTexts(CWnd* pWnd) {
    std::vector<ControlText> texts;
    const HWND root = RootOf(pWnd);
    if (root == nullptr) {
        return texts;
    }
    for (HWND child = ::GetWindow(root, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::string kind = ClassOf(child);
        const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
        if (kind == "Static" && (style & SS_TYPEMASK) > SS_RIGHT) {
            continue;
        }
        const std::wstring text = kind == "Edit" ? TextOf(child) : Shown(TextOf(child));
        if (text.empty()) {
            continue;
        }
        RECT room{};
        ::GetClientRect(child, &room);
        if (kind == "Edit") {
            // An edit field writes its text between its margins.
            const auto margins = static_cast<DWORD>(::SendMessageW(child, EM_GETMARGINS, 0, 0));
            room.left += LOWORD(margins);
            room.right -= HIWORD(margins);
        }
        const SIZE extent = Extent(child, text);
        ControlText measured;
        measured.text = Narrow(text);
        measured.textWidth = extent.cx;
        measured.textHeight = extent.cy;
        measured.roomWidth = room.right - room.left;
        measured.roomHeight = room.bottom - room.top;
        texts.push_back(std::move(measured));
    }
    return texts;
}

std::vector<OpenMessageBox> OpenMessageBoxes() {
    BoxSearch search;
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectBox, reinterpret_cast<LPARAM>(&search));
    const auto exclamation = ::LoadIconA(nullptr, IDI_EXCLAMATION);
    const auto information = ::LoadIconA(nullptr, IDI_INFORMATION);
    std::vector<OpenMessageBox> boxes;
    for (const HWND box : search.boxes) {
        OpenMessageBox open;
        open.caption = Narrow(TextOf(box));
        HWND textStatic = nullptr;
        for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
            const std::string kind = ClassOf(child);
            const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
            if (kind == "Button" && ::IsWindowVisible(child)) {
                open.buttons.push_back(Narrow(Shown(TextOf(child))));
            } else if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
                const auto icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
                open.exclamationIcon = icon != nullptr && icon == exclamation;
                open.informationIcon = icon != nullptr && icon == information;
            } else if (kind == "Static" && !TextOf(child).empty()) {
                textStatic = child;
            }
        }
        if (textStatic != nullptr) {
            const std::wstring text = TextOf(textStatic);
            open.text = Narrow(text);
            RECT room{};
            ::GetClientRect(textStatic, &room);
            open.wordsFit = true;
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t end = text.find_first_of(L" \n\r\t", start);
                const std::wstring word = text.substr(start, end == std::wstring::npos ? end : end - start);
                open.wordsFit = open.wordsFit && (word.empty() || Extent(textStatic, word).cx <= room.right);
                start = end == std::wstring::npos ? text.size() : end + 1;
            }
        }
        boxes.push_back(std::move(open));
    }
    return boxes;
}

}  // namespace zemtest
