#include "framework/ole/oleshutdown_win32.h"

namespace zem {

void EndProgramForClient(DWORD mainThreadId) {
    // What PostQuitMessage does on the main thread, from wherever the last object went.
    ::PostThreadMessageA(mainThreadId, WM_QUIT, 0, 0);
}

}  // namespace zem
