#pragma once
// Stacks for threads that the framework maps itself (threadpark.h says why), each with a
// guard page of its own below it.

#include <pthread.h>

#include <cstddef>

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

// Sets attr for a thread that runs on the stack at pBase (nSize bytes, from MapThreadStack),
// or, when pBase is null, on a stack of nSize bytes that the system makes.
void UseThreadStack(pthread_attr_t* attr, void* pBase, std::size_t nSize);

}  // namespace zem
