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

// The same kind of hook for threads. Root ignores RLIMIT_NPROC, so a thread that cannot be
// created cannot be provoked from outside. When ZEMSERVER_FAIL_THREAD holds a number n,
// CWinThread::CreateThread (and so AfxBeginThread) fails, as at the system's thread limit,
// while n or more threads it started are still running: "0" refuses every thread. Any
// other value, or none, refuses nothing. Read at each call.
bool ThreadCreationRefused(int nRunning);

}  // namespace zem
