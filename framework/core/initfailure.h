#pragma once
// A test hook for start-up failures that this platform never produces by itself.
//
// Sockets and automation cannot fail to initialise here, yet the program must show how it
// handles such a failure. When the environment variable ZEMSERVER_FAIL_INIT holds a
// comma-separated list of step names, the initialisation of each named step fails:
//   "sockets"  AfxSocketInit answers FALSE
//   "ole"      AfxOleInit answers FALSE
// Read at each call; unset (the normal case) nothing fails.

#include <string_view>

namespace zem {

bool InitFailureRequested(std::string_view step);

}  // namespace zem
