#pragma once
// The application's own event loop, run from a test.

namespace zemtest {

// Runs the toolkit application's event loop (which must exist) until something tells the
// application to quit, or timeoutMs pass. True when it was told to quit.
bool RunEventLoopUntilQuit(int timeoutMs = 10000);

}  // namespace zemtest
