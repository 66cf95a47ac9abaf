#pragma once
// Test hooks for failures that this platform never produces by itself.
//
// Sockets and automation cannot fail to initialise here, and root ignores RLIMIT_NPROC, so
// a thread that cannot be created cannot be provoked from outside; yet the program must
// show how it handles each. Four switches, read from the environment once, at the first
// call of any function below (the program's start), and changed after that only through
// the setters, which tests call: the environment is never read again, so no thread reads
// it while a test changes it.
//
//   ZEMSERVER_FAIL_INIT    a comma-separated list of step names (commalist.h) whose
//                          initialisation fails: "sockets" (AfxSocketInit answers FALSE),
//                          "ole" (AfxOleInit answers FALSE)
//   ZEMSERVER_FAIL_THREAD  a number n: starting a thread (CreateThread, AfxBeginThread, a
//                          thread park's BeginThread) fails, as at the system's thread
//                          limit, while n or more threads the framework started are still
//                          running; "0" refuses every thread. Any other value refuses
//                          nothing.
//   ZEMSERVER_FAIL_WORKER  a number n, read as the one above: a thread park's thread that
//                          is given a procedure ends before the procedure begins, as a
//                          thread the system ends early would, while n or more threads the
//                          framework started are running.
//   ZEMSERVER_LOSE_WORKER  a number n, read as the one above: such a thread is ended where
//                          it stands instead, as Wine ends a thread it cannot serve, where
//                          the system ends threads so (Windows); elsewhere it ends nothing.
// Unset (the normal case) nothing fails. Every function here is safe to call from any
// thread.

#include <string_view>

namespace zem {

bool InitFailureRequested(std::string_view step);
// Whether a thread start is refused while nRunning threads of the framework's run.
bool ThreadCreationRefused(int nRunning);
// Whether a park's thread given a procedure while nRunning threads of the framework's run
// ends before the procedure.
bool WorkerEndsEarly(int nRunning);
// Whether such a thread is ended where it stands.
bool WorkerIsLost(int nRunning);

// Replace the switches' values as if the environment held them; nullptr as if unset.
void SetInitFailures(const char* list);
void SetThreadFailureLimit(const char* value);
void SetWorkerFailureLimit(const char* value);
void SetLostWorkerLimit(const char* value);

}  // namespace zem
