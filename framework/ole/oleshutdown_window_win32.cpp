#include "framework/ole/oleshutdown_win32.h"

#include "framework/ole/oleshutdown.h"

#include "framework/ui/mainthread.h"
#include "framework/ui/wnd_win32.h"

namespace {

void CloseMainWindow() {
    if (!zem::CloseMainWindowForClient()) {
        ::PostQuitMessage(0);
    }
}

}  // namespace

namespace zem {

void EndProgramForClient(DWORD mainThreadId) {
    // The thread that runs the windows is the main thread whether or not automation was
    // initialised on it; posted, the window would outlive the release that ended it.
    if (mainThreadId == ::GetCurrentThreadId() || zem::detail::IsMainThread()) {
        CloseMainWindow();
    } else {
        AfxPostToMainThread(CloseMainWindow);
    }
}

}  // namespace zem
