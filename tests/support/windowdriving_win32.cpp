#include "tests/support/windowdriving.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/ui/wnd.h"
#include "tests/support/iconimages_win32.h"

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

// Hands a message to the thread's windows as the dialog manager's modal loop does: the
// thread's message filters first, then the dialog manager, then the window itself.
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
    const HWND root = ::GetAncestor(target, GA_ROOT);
    if (root != nullptr && ::IsDialogMessageW(root, &msg)) {
        return;
    }
    ::DispatchMessageW(&msg);
}

// The key's down and up flags in a key message's lParam: repeat count 1, and for the up
// message the previous state and the transition bits.
constexpr LPARAM kKeyDown = 1;
constexpr auto kKeyUp = static_cast<LPARAM>(0xC0000001u);
constexpr auto kAltDown = static_cast<LPARAM>(0x20000000u);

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
    }
    return 0;
}

wchar_t KeyCharacter(Key key) {
    switch (key) {
    case Key::Enter:
        return L'\r';
    case Key::Escape:
        return 0x1b;
    case Key::Space:
        return L' ';
    case Key::Tab:
        return L'\t';
    case Key::F1:
        break;
    }
    return 0;
}

void PressAndRelease(HWND target, Key key) {
    if (target == nullptr) {
        return;
    }
    const UINT vk = VirtualKey(key);
    Deliver(target, WM_KEYDOWN, vk, kKeyDown);
    if (const wchar_t character = KeyCharacter(key); character != 0 && ::IsWindow(target)) {
        Deliver(target, WM_CHAR, character, kKeyDown);
    }
    // The key comes up where the focus is now: a press can move it.
    if (const HWND up = ::GetFocus(); up != nullptr) {
        Deliver(up, WM_KEYUP, vk, kKeyUp);
    }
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
    PressAndRelease(KeyTarget(pWnd), key);
}

void PressKeyWhereFocused(Key key) {
    PressAndRelease(::GetFocus(), key);
}

double DesktopScale() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi / 96.0;
}

void PressAccessKey(CWnd* pWnd, char letter) {
    const HWND target = KeyTarget(pWnd);
    if (target == nullptr) {
        return;
    }
    const auto vk = static_cast<UINT>(std::toupper(static_cast<unsigned char>(letter)));
    Deliver(target, WM_SYSKEYDOWN, vk, kKeyDown | kAltDown);
    if (::IsWindow(target)) {
        Deliver(target, WM_SYSCHAR, static_cast<WPARAM>(letter), kKeyDown | kAltDown);
    }
    if (const HWND up = KeyTarget(pWnd); up != nullptr) {
        Deliver(up, WM_SYSKEYUP, vk, kKeyUp | kAltDown);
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
