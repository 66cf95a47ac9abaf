#pragma once
// The window layer on the offscreen desktop for a whole test binary, and waiting while the
// main thread's events are served.

#include <functional>

namespace zemtest {

// Defined once per test binary at namespace scope: registers a gtest environment that,
// before the first test, sets QT_QPA_PLATFORM=offscreen, runs beforeInit (what must exist
// before the layer starts: an application object, resources) and calls AfxWinInit with
// programName as the program's name; after the last test it calls AfxWinTerm. A failed
// AfxWinInit fails the environment, and with it every test.
class OffscreenWindowLayer {
public:
    explicit OffscreenWindowLayer(const char* programName, std::function<void()> beforeInit = {});
};

// Serves the main thread's events until cond holds or timeoutMs pass; its last answer.
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 10000);
// Serves the main thread's events for a short while: enough for calls already posted.
void PumpPending();

}  // namespace zemtest
