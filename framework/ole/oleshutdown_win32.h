#pragma once
// How automation ends a program started for its client on Windows, once its last object
// has gone and the user-control flag has been turned on (oleinit.h): what becomes of the
// main window. A backend of its own, chosen by the build. With the window layer, on the
// main thread: the main window is destroyed when it is enabled, left open under the user's
// control when it is disabled, and without a main window the main thread's message loop
// is told to end. A program built without the window layer has no main window, so only
// that last step remains.

#include "framework/core/platformapi.h"

namespace zem {

// Safe from any thread: at once on the thread that runs the windows (AfxWinInit's) or on
// mainThreadId, the thread that initialised automation; posted to the main thread from any
// other.
void EndProgramForClient(DWORD mainThreadId);

}  // namespace zem
