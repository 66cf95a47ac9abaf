#pragma once
// How automation ends a program started for its client on Windows, once its last object
// has gone and the user-control flag has been turned on (oleinit.h): the main window as
// oleshutdown.h says, and without one the main thread's message loop is told to end.

#include "framework/core/platformapi.h"

namespace zem {

// Safe from any thread: at once on the thread that runs the windows (AfxWinInit's) or on
// mainThreadId, the thread that initialised automation; posted to the main thread from any
// other.
void EndProgramForClient(DWORD mainThreadId);

}  // namespace zem
