#pragma once
// The program-wide state of automation: its initialisation, and the count of automation
// objects alive, which decides when a program started for a client ends.
//
// AfxOleLockApp and AfxOleUnlockApp count the objects (from any thread). When
// AfxOleUnlockApp brings the count back to 0 while the user does not control the program
// (AfxOleGetUserCtrl, below, is FALSE), the program is shut down for its client on the
// main thread (at once when the call is made there, else through AfxPostToMainThread):
// the user-control flag goes on, and then
//   - if the main window exists and is enabled, it is destroyed, which ends its modal loop;
//   - if it exists but is disabled (a message box of it is open), nothing more happens:
//     the program stays open under the user's control;
//   - if there is no main window, the application's event loop is told to end.

#include "framework/core/types.h"

// Readies automation for the calling thread, which must be the main thread (the one that
// runs the application's event loop). Needs no bus: a program that serves no clients
// works without one. FALSE when called on another thread or before the application
// object has readied the window layer (or when a test asks for it, see initfailure.h).
BOOL AfxOleInit();

// Lets windows hold automation controls. Nothing to do on this platform, where windows
// always can.
void AfxEnableControlContainer();

void AfxOleLockApp();
// See above. A call without a matching AfxOleLockApp does nothing.
void AfxOleUnlockApp();

// TRUE while no automation object is alive.
BOOL AfxOleCanExitApp();

// The user-control flag: TRUE while the program counts as started by the user; the
// "Embedding" and "Automation" switches turn it off. TRUE when the program starts.
BOOL AfxOleGetUserCtrl();
void AfxOleSetUserCtrl(BOOL bUserCtrl);

namespace zem {

// Ends the program for its client as the release of its last automation object does (see
// above), on the main thread: for an instance that can expect no client any more. Nothing
// while an automation object is alive or while the user controls the program.
void ShutDownForAbsentClient();

}  // namespace zem
