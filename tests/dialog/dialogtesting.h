#pragma once
// Shared by the dialog tests: the window layer on the offscreen desktop (made once for the
// binary, with the program's resources), the application object, and waiting while the main
// thread's events are served.

#include <string>

#include "framework/ui/winapp.h"
#include "tests/support/storedport.h"
#include "tests/support/windowlayer.h"

namespace zemtest {

// The test binary's application object.
CWinApp& TestApp();

// A port that Save accepts (1000 to 15000) and that was free a moment ago; 0 if none is.
int FreeSavablePort();

}  // namespace zemtest
