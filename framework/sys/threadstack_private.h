#pragma once
// The threads of a park (threadpark.h) as the platform makes them: their stacks, which the
// framework maps itself where it can, each with a guard page of its own below it, and the
// start, join and end of the threads that run on them.

#include <cstddef>
#include <cstdint>

namespace zem {

// Whether threads here can run on a stack the caller provides.
bool CallerStacksSupported();

// Maps a stack of nSize bytes, rounded up to whole pages, with a guard page below it that
// faults when touched. nullptr where the platform's threads cannot run on a stack the
// caller provides (Windows), and when the system refuses the mapping.
void* MapThreadStack(std::size_t nSize);
// Gives a stack from MapThreadStack of the same nSize back; the thread that ran on it must
// have been joined.
void UnmapThreadStack(void* pBase, std::size_t nSize);

// What a park's thread runs (threadpark.cpp gives it).
void RunParkThread(void* pWorker);

// Starts RunParkThread(pWorker) on a new thread that runs on the stack at pBase (nSize
// bytes, from MapThreadStack), or, when pBase is null, on a stack the system makes that
// holds nSize bytes. Sets rThread to what JoinParkThread and ParkThreadGone take; false,
// with no thread, when the system refuses one.
bool StartParkThread(void* pWorker, void* pBase, std::size_t nSize, std::uintptr_t& rThread);
// Waits for a started thread to end and frees what names it; once for each thread.
void JoinParkThread(std::uintptr_t thread);
// Whether the system here may end a thread where it stands.
bool ParkThreadsCanBeLost();
// Whether a started thread has ended. The park asks only about threads that have not yet
// left its loop: one that ended there was ended where it stood, as a system may do (Wine
// ends a thread whose descriptors it cannot pass to it, even before its first
// instruction). Always false where threads end only by returning.
bool ParkThreadGone(std::uintptr_t thread);
// Ends the calling park thread where it stands, as such a system would; the switch that
// asks for it (initfailure.h) is one test hooks alone set. False, doing nothing, where
// threads end only by returning.
bool EndParkThreadHere();

}  // namespace zem
