// Finds zemserver.exe's window "Server" and prints where it is on the screen, as
// "left top right bottom", once it has been painted: the documentation's pictures are cut
// from the screen there (scripts/windows-screenshots.sh).
// Usage: serverwindowrect [stop]
// With "stop" the window's Stop Server button is clicked first, and the focus goes back to
// Start Server, where Shift+Tab would take a user (the picture then shows no caret).

#include <cstdio>
#include <string>

#include "framework/core/platformapi.h"

int main(int argc, char** argv) {
    HWND window = nullptr;
    for (int attempt = 0; attempt < 300 && window == nullptr; ++attempt) {
        window = ::FindWindowA("#32770", "Server");
        if (window == nullptr) {
            ::Sleep(100);
        }
    }
    if (window == nullptr) {
        std::fprintf(stderr, "serverwindowrect: no window \"Server\"\n");
        return 1;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (argc > 1 && std::string(argv[1]) == "stop") {
        ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(window, 1001)));
        ::SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(window, 1000)), TRUE);
    }
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Painted once the program waits for input again.
    ::WaitForInputIdle(process, 5000);
    RECT area{};
    ::GetWindowRect(window, &area);
    std::printf("%ld %ld %ld %ld\n", area.left, area.top, area.right, area.bottom);
    return 0;
}
