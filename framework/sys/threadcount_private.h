#pragma once
// The count behind CWinThread::RunningThreadCount, shared by the framework's own threads
// and a park's: each adds one before its thread is created and takes it back as its last
// act on the framework's objects.

#include <atomic>

namespace zem {

std::atomic<int>& RunningThreadCounter();

}  // namespace zem
