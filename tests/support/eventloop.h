#pragma once
// The application's own event loop, run from a test (eventloop_qt.cpp: the toolkit's;
// eventloop_win32.cpp: the thread's message loop, which PostQuitMessage ends).

namespace zemtest {

// Runs the application's event loop (the toolkit's application must exist) until something tells the
// application to quit, or timeoutMs pass. True when it was told to quit.
bool RunEventLoopUntilQuit(int timeoutMs = 10000);

}  // namespace zemtest
