#pragma once
// What ending a program for its client does to its main window, the one rule of both
// platforms; each backend then ends its own message loop when there is no window.

namespace zem {

// On the main thread, once the last object has gone: destroys the main window when it is
// enabled and leaves it open, under the user's control, when it is disabled (a modal box
// of its own is showing). False when there is no main window, so that the caller ends the
// main thread's message loop itself.
bool CloseMainWindowForClient();

}  // namespace zem
