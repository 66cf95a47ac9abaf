#pragma once
// How many threads and open handles this process has, for the tests that check that
// nothing is left behind, and how busy it has been.

namespace zemtest {

// Live threads of this process; -1 when they cannot be counted. Linux reads
// /proc/self/task, Windows a Toolhelp snapshot.
int CountThreads();

// Open descriptors (Linux, /proc/self/fd) or kernel handles (Windows) of this process; -1
// when they cannot be counted. Windows' own count (GetProcessHandleCount) answers 0 under
// Wine whatever is open, so there every handle value is asked about in turn, up to a long
// run of values that name nothing (the system hands out the lowest free values first),
// and only files, pipes, sockets, threads, processes and registry keys count: the
// events, semaphores and mutexes that the thread runtime makes for a lock on its first
// contention stay as long as the lock, for a global one the process's life.
int CountOpenHandles();

// The busy time (user and system) of this process so far, in milliseconds.
long ProcessCpuMilliseconds();

// The sockets among them; -1 when they cannot be counted.
int CountOpenSockets();

}  // namespace zemtest
