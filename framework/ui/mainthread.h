#pragma once
// Calls handed to the main thread, the one that runs the windows: how worker threads
// reach a window (they never touch one themselves).
//
// A posted call runs on the main thread, from its event loop (a modal loop counts), in
// the order posted. Safe from any thread. Before AfxWinInit has made the toolkit's
// application object, calls are kept and run once its event loop first runs; after
// AfxWinTerm they are dropped without running. A call is never run inside the poster's
// own stack, even when the poster is the main thread. A call must not let an exception
// escape.

#include <functional>

#include "framework/core/types.h"

class CWnd;

void AfxPostToMainThread(std::function<void()> fn);

// As above, but the call is dropped when pWnd's object has been destroyed before it runs.
// pWnd must exist at the time of the call.
void AfxPostToMainThread(CWnd* pWnd, std::function<void()> fn);

// Runs what the main thread's event loop has waiting (posted calls, the desktop's events)
// and returns; for use outside a modal loop. FALSE before AfxWinInit.
BOOL AfxPumpMessage();
