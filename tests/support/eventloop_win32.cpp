#include "tests/support/eventloop.h"

#include <windows.h>

namespace zemtest {

bool RunEventLoopUntilQuit(int timeoutMs) {
    // A thread timer: it needs no window, and its WM_TIMER comes to this loop alone.
    const UINT_PTR guard = ::SetTimer(nullptr, 0, static_cast<UINT>(timeoutMs), nullptr);
    MSG msg;
    bool quit = false;
    for (;;) {
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got < 0 || (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == guard)) {
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    ::KillTimer(nullptr, guard);
    return quit;
}

}  // namespace zemtest
