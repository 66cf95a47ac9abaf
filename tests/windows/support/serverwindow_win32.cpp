#include "tests/windows/support/serverwindow_win32.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "framework/sys/csocket.h"
#include "server/portsetting.h"
#include "tests/windows/support/wintest.h"

namespace zemtest {

namespace {

std::string CommandLine(const std::string& arguments);

// How long a message sent to the program may take: its handlers return at once, or show a
// box, which the sender answers on the way (Click).
constexpr UINT kSendTimeoutMs = 10000;
// How soon a program that ends without its window has ended "at once".
constexpr DWORD kQuickEndMs = 2000;

// Empty for a null window, a failed send or a timeout, so callers can't tell these from a control
// without text. The message reports the characters copied without the terminator; at most 1023
// fit.
std::string WindowText(HWND hwnd) {
    char buffer[1024] = {};
    DWORD_PTR copied = 0;
    // WM_GETTEXT itself: GetWindowText reads only the title of another program's window.
    if (hwnd == nullptr || ::SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                                                 SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied) == 0) {
        return std::string();
    }
    return std::string(buffer, copied);
}

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

struct Search {
    DWORD processId;
    HWND except;
    bool wantDialog;
    HWND found;
    int count = 0;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner != search->processId || hwnd == search->except || !::IsWindowVisible(hwnd) || ClassOf(hwnd) != "#32770") {
        return TRUE;
    }
    char title[64] = {};
    ::GetWindowTextA(hwnd, title, sizeof title);
    if (search->wantDialog != (std::string(title) == "Server")) {
        return TRUE;
    }
    search->found = hwnd;
    ++search->count;
    // A count goes through them all.
    return search->wantDialog ? FALSE : TRUE;
}

HWND FindWindowOf(DWORD processId, HWND except, bool wantDialog) {
    Search search{processId, except, wantDialog, nullptr};
    ::EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
    // EnumWindows also reports failure when the callback stops it early, so the result is judged
    // by found alone.
    return search.found;
}

BOOL CALLBACK CollectStaticText(HWND hwnd, LPARAM lParam) {
    auto* text = reinterpret_cast<std::string*>(lParam);
    if (ClassOf(hwnd) == "Static") {
        const std::string piece = WindowText(hwnd);
        if (!piece.empty()) {
            // The line break goes between pieces only: "A", an empty static and "B" give "A\nB".
            if (!text->empty()) {
                text->push_back('\n');
            }
            text->append(piece);
        }
    }
    return TRUE;
}

// A message box's text: the texts of its statics (its icon's is empty).
std::string BoxText(HWND box) {
    std::string text;
    ::EnumChildWindows(box, &CollectStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

void EnsureSockets() {
    // A function-local static, so Winsock is started once per process however many helpers ask for
    // it.
    static const bool started = AfxSocketInit() != FALSE;
    (void)started;
}

SOCKET ListeningSocket(int port) {
    EnsureSockets();
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        return s;
    }
    BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 5) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// For an invalid socket getsockname fails and the zeroed address stays, so the result is 0.
int PortOf(SOCKET s) {
    sockaddr_in address{};
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

STARTUPINFOA NoStandardHandles() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // This flag makes the system use the three handles below, all invalid, in place of its
    // defaults.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = INVALID_HANDLE_VALUE;
    startup.hStdError = INVALID_HANDLE_VALUE;
    return startup;
}

std::string CommandLine(const std::string& arguments) {
    // The path is quoted because it may contain spaces. The arguments are added as they are, so a
    // caller has to quote its own.
    std::string commandLine = "\"";
    commandLine.append(ServerExecutable()).append("\"");
    if (!arguments.empty()) {
        commandLine.append(" ").append(arguments);
    }
    return commandLine;
}

}  // namespace

// A build path such as /a/b.exe becomes Z:\a\b.exe.
std::string ServerExecutable() {
    // Wine's drive Z: is the Unix root.
    std::string path = std::string("Z:") + ZEM_SERVER_EXE;
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

// The old value is read before the new one is written or the value deleted, as the destructor has
// nothing else to restore from. The key is created if missing, and stays afterwards.
StoredPort::StoredPort(const char* value) {
    HKEY key = nullptr;
    ::RegCreateKeyExA(HKEY_CLASSES_ROOT, kPortSettingKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    char buffer[256] = {};
    // One byte is held back so that the buffer ends in a zero even if the stored string has none.
    DWORD size = sizeof buffer - 1;
    m_hadValue =
        ::RegQueryValueExA(key, kPortSettingValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) == 0;
    m_previous = buffer;
    if (value != nullptr) {
        ::RegSetValueExA(key, kPortSettingValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>(std::strlen(value) + 1));
    } else {
        ::RegDeleteValueA(key, kPortSettingValue);
    }
    ::RegCloseKey(key);
}

StoredPort::~StoredPort() {
    HKEY key = nullptr;
    // Without the key there is nothing to put the value back into, so the destructor leaves
    // quietly.
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, kPortSettingKey, 0, KEY_WRITE, &key) != 0) {
        return;
    }
    if (m_hadValue) {
        ::RegSetValueExA(key, kPortSettingValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_previous.c_str()),
                         static_cast<DWORD>(m_previous.size() + 1));
    } else {
        ::RegDeleteValueA(key, kPortSettingValue);
    }
    ::RegCloseKey(key);
}

std::string StoredPort::Read() {
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1;
    // Accepts a string value only, so a value of another type reads as "(none)" too.
    if (::RegGetValueA(HKEY_CLASSES_ROOT, kPortSettingKey, kPortSettingValue, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        0) {
        return "(none)";
    }
    return buffer;
}

PortTaker::PortTaker() : m_socket(ListeningSocket(0)), m_port(PortOf(m_socket)) {}

PortTaker::~PortTaker() {
    ::closesocket(m_socket);
}

bool CanListenOn(int port) {
    const SOCKET s = ListeningSocket(port);
    if (s == INVALID_SOCKET) {
        return false;
    }
    ::closesocket(s);
    return true;
}

bool AcceptsConnection(int port, int timeoutMs) {
    EnsureSockets();
    // Each try makes a new client and closes it at once, so the server sees a short connection
    // from the successful one.
    return WaitUntil([port] { return WinLoopbackClient(port).Connected(); }, timeoutMs);
}

ServerWindow::~ServerWindow() {
    if (m_process.hProcess == nullptr) {
        return;
    }
    // TerminateProcess only begins the end of the process. The wait lets it finish, so its port
    // and files are free for the next test. The codes 99, 98 and 97 in this code tell which place
    // ended a program.
    if (::WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(m_process.hProcess, 99);
        ::WaitForSingleObject(m_process.hProcess, INFINITE);
    }
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
}

bool ServerWindow::Start(const std::string& arguments, int timeoutMs) {
    // Under load a Wine process now and then ends before the program in it has started (as
    // scripts/wine-run.sh says of the test programs). The program never ends before its window
    // shows, so one that ends at once without a window is started again, twice at most; each
    // such start is told on standard error, and a program that fails every time still fails.
    for (int attempt = 1;; ++attempt) {
        const DWORD started = ::GetTickCount();
        if (!StartOnce(arguments, timeoutMs)) {
            return false;
        }
        if (m_dialog != nullptr) {
            return true;
        }
        DWORD exitCode = STILL_ACTIVE;
        ::GetExitCodeProcess(m_process.hProcess, &exitCode);
        m_failure = "no window \"Server\" showed; the program " +
                    (exitCode == STILL_ACTIVE ? std::string("runs") : "ended with " + std::to_string(exitCode));
        // Another start follows only if the process has ended, within 2000 ms of its start, on the
        // first or second attempt. The unsigned subtraction stays right when the tick counter
        // wraps.
        if (exitCode == STILL_ACTIVE || ::GetTickCount() - started > kQuickEndMs || attempt == 3) {
            return false;
        }
        std::fprintf(stderr, "%s at once; starting it again\n", m_failure.c_str());
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
        // Cleared because the handles are closed: if the next CreateProcess fails, the destructor
        // must not close them again.
        m_process = PROCESS_INFORMATION{};
    }
}

bool ServerWindow::StartOnce(const std::string& arguments, int timeoutMs) {
    // Not const, because CreateProcess takes a writable command line.
    std::string commandLine = CommandLine(arguments);
    // The system's standard handles for the program, none of the test's own inherited (its
    // sockets would keep their ports).
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &m_process)) {
        m_failure = "CreateProcess failed with " + std::to_string(::GetLastError()) + " for " + commandLine;
        return false;
    }
    m_processId = m_process.dwProcessId;
    const bool shown = WaitUntil(
        [this] {
            // Each poll looks for the window, then for the end of the process, so a program that
            // dies early doesn't use up the whole timeout. Start tells the two apart by m_dialog.
            m_dialog = FindWindowOf(m_processId, nullptr, true);
            return m_dialog != nullptr || ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
        },
        timeoutMs);
    if (!shown) {
        m_failure = "no window \"Server\" showed within " + std::to_string(timeoutMs) + " ms; the program runs";
        return false;
    }
    return true;
}

HWND ServerWindow::Item(int nID) const {
    return ::GetDlgItem(m_dialog, nID);
}

std::string ServerWindow::Text(int nID) const {
    return WindowText(Item(nID));
}

void ServerWindow::SetText(int nID, const std::string& text) const {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(Item(nID), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                          kSendTimeoutMs, &result);
}

bool ServerWindow::Enabled(int nID) const {
    return ::IsWindowEnabled(Item(nID)) != FALSE;
}

UINT ServerWindow::Picture() const {
    // The property holds the resource id itself in place of a real handle, so the pointer is
    // simply narrowed to a number. A missing property gives null and so 0.
    return static_cast<UINT>(reinterpret_cast<UINT_PTR>(::GetPropA(Item(1003), "ZemServer.Picture")));
}

int ServerWindow::FocusedId() const {
    // GetFocus sees only the calling thread's input, so the focus is asked of the thread that owns
    // the dialog.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(m_dialog, nullptr), &info) || info.hwndFocus == nullptr) {
        return 0;
    }
    return ::GetDlgCtrlID(info.hwndFocus);
}

bool ServerWindow::Focus(int nID) const {
    ::PostMessageA(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(nID)), TRUE);
    return WaitUntil([&] { return FocusedId() == nID; });
}

void ServerWindow::PressKey(UINT vk) const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const HWND target =
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(m_dialog, nullptr), &info) && info.hwndFocus != nullptr
            ? info.hwndFocus
            : m_dialog;
    ::PostMessageA(target, WM_KEYDOWN, vk, 1);
    ::PostMessageA(target, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
}

std::vector<std::string> ServerWindow::Click(int nID) {
    // Sends what a real button would send its parent: the id and BN_CLICKED in wParam, the
    // button's handle in lParam.
    return SendAnsweringBoxes(m_dialog, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(Item(nID)));
}

std::vector<std::string> ServerWindow::SendAnsweringBoxes(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The send returns once the handler has, which a box it shows holds up: another
    // thread sends, and this one answers the boxes meanwhile.
    std::atomic<bool> done{false};
    // The lambda uses this function's locals by reference, so the thread has to be joined before
    // they go.
    std::thread sender([&] {
        ::SendMessageA(hwnd, message, wParam, lParam);
        done = true;
    });
    std::vector<std::string> texts;
    WaitUntil(
        [&] {
            // Handles one box per poll. OK is posted so that this thread doesn't wait on the box's
            // handler, and the box must vanish before the next poll, or its text would be recorded
            // twice.
            if (const HWND box = FindBox()) {
                texts.push_back(BoxText(box));
                ::PostMessageA(box, WM_COMMAND, IDOK, 0);
                WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); });
            }
            return done.load();
        },
        30000);
    // A program that ended (or hangs) lets the send return at last.
    if (!done) {
        ::TerminateProcess(m_process.hProcess, 98);
    }
    // Does not hang on a stuck program: ending the process above makes the pending SendMessage
    // return.
    sender.join();
    return texts;
}

HWND ServerWindow::FindBox() const {
    return FindWindowOf(m_processId, m_dialog, false);
}

int ServerWindow::BoxCount() const {
    Search search{m_processId, m_dialog, false, nullptr};
    ::EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

bool ServerWindow::BoxOpen() const {
    return FindBox() != nullptr;
}

std::string ServerWindow::BoxCaption() const {
    char title[256] = {};
    if (const HWND box = FindBox()) {
        ::GetWindowTextA(box, title, sizeof title);
    }
    return title;
}

std::string ServerWindow::AnswerBox(int timeoutMs) {
    HWND box = nullptr;
    // The predicate stores the handle as well as testing it, so box is set once the wait succeeds.
    if (!WaitUntil([&] { return (box = FindBox()) != nullptr; }, timeoutMs)) {
        return std::string();
    }
    const std::string text = BoxText(box);
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    // Waits for the box to go, so that a following BoxOpen or AnswerBox doesn't meet the same one.
    WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); });
    return text;
}

long ServerWindow::WaitForExit(int timeoutMs) {
    if (::WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.hProcess, &code);
    return static_cast<long>(code);
}

std::vector<std::string> RunWithoutStandardHandles(const std::string& arguments, long& exitCode) {
    std::string commandLine = CommandLine(arguments);
    STARTUPINFOA startup = NoStandardHandles();
    PROCESS_INFORMATION process{};
    // Set beforehand, so a failed start returns no texts and an exit code of -1.
    exitCode = -1;
    // DETACHED_PROCESS keeps the program off the test's console, which it would otherwise share.
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &process)) {
        return {};
    }
    std::vector<std::string> texts;
    WaitUntil(
        [&] {
            // No window is excluded, unlike in FindBox, as no main window is known here; the title
            // test alone passes over one named "Server".
            if (const HWND box = FindWindowOf(process.dwProcessId, nullptr, false)) {
                texts.push_back(BoxText(box));
                ::PostMessageA(box, WM_COMMAND, IDOK, 0);
                WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); });
            }
            return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        },
        30000);
    // A program still running after 30 seconds is ended, and exitCode then reads 97.
    if (::WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 97);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    exitCode = static_cast<long>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return texts;
}

}  // namespace zemtest
