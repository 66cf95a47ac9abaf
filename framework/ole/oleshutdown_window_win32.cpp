/*
 * Ends the program from any thread by having the main thread close its window or leave its message
 * loop.
 */
#include "framework/ole/oleshutdown_win32.h"

#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"

namespace {

void CloseMainWindow() {
    CWnd* pMainWnd = AfxGetMainWnd();
    if (pMainWnd != nullptr && pMainWnd->GetSafeHwnd() != nullptr) {
        if (pMainWnd->IsWindowEnabled()) {
            pMainWnd->DestroyWindow();
        }
        return;
    }
    ::PostQuitMessage(0);
}

}  // namespace

namespace zem {

void EndProgramForClient(DWORD mainThreadId) {
    if (mainThreadId == ::GetCurrentThreadId()) {
        CloseMainWindow();
    } else {
        // DestroyWindow works only on the thread that created the window, and PostQuitMessage
        // reaches only the calling thread's queue.
        AfxPostToMainThread(CloseMainWindow);
    }
}

}  // namespace zem
