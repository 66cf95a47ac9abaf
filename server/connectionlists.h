#pragma once
// The server state shared by the owner's thread, the listener and the connection threads.
//
// g_serverStateLock guards g_hListenSocket and both lists (the running flag is an atomic
// and is also changed under it where a sequence needs the two together). It is never held
// across a blocking accept or receive, a wait for a thread, or a message box. Each socket
// is closed by its owner once no other thread can reach its handle, so nobody shuts down a
// handle that was closed and then reused: the listening socket under the lock, after its
// handle is withdrawn; a connection's after its entry has left g_clientSocketList under
// the lock, by its thread, or by a stop sequence or a drop once the socket is shut down.
//
// The two lists change only through the functions below, each one step under the lock, so
// that they always hold the same connections.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "framework/core/ptrlist.h"
#include "framework/sys/csocket.h"
#include "framework/sys/threadpark.h"
#include "framework/sys/winthread.h"
#include "server/serverowner.h"

// The published listening handle; INVALID_SOCKET while there is none.
extern SOCKET g_hListenSocket;
// One entry per recorded connection, in step: the socket handle (as a pointer-sized value)
// and its thread's CWinThread, whose list reference is given back by whoever removes it.
extern CPtrList g_clientSocketList;
extern CPtrList g_clientThreadList;

extern std::mutex g_serverStateLock;
// Notified, under the lock, whenever a running flag is cleared and whenever the listener has
// a thread to start or to wait for (acceptingthreads.h), so that a thread waiting out a
// failed accept, and the listener, wake at once.
extern std::condition_variable g_serverStateChanged;

// The connection threads: each connection is served by a thread of its own for as long as
// it is open; a thread whose work has ended parks for the next. A stop or close drains the
// park once every recorded connection has ended, so that no thread of the server outlives
// it.
extern zem::ThreadPark& g_connectionThreads;
// How long a connection thread parks before it ends; an idle server gives its threads back.
inline constexpr std::chrono::seconds kConnectionThreadIdleTime{1};

// Records the pair of a connection and its thread, taking over the caller's reference to
// pThread as the list's. False, recording nothing and leaving the reference with the
// caller, when memory runs out.
bool RecordPair(SOCKET hSocket, CWinThread* pThread);
// RecordPair for a caller that holds g_serverStateLock.
bool RecordPairHeld(SOCKET hSocket, CWinThread* pThread);
// Makes room in both lists for nPairs pairs (CPtrList::Reserve), so that the threads that
// record and forget them allocate nothing; the caller holds g_serverStateLock. False when
// memory runs out: recording then allocates as before.
bool ReservePairsHeld(std::size_t nPairs);
// Removes the pair of hSocket and pThread and gives back the list's reference to pThread.
// False, changing nothing, when the pair is not recorded: a stop sequence has taken it
// (and with it the reference).
bool ForgetPair(SOCKET hSocket, CWinThread* pThread);
// ForgetPair for a caller that holds g_serverStateLock.
bool ForgetPairHeld(SOCKET hSocket, CWinThread* pThread);
// Takes every recorded pair in one step: each thread, with its list reference, moves to
// rThreads, and each socket to the taken sockets that ShutDownTakenSockets shuts down (which
// ends its thread's receive). False when no pair was recorded. The caller then ends them
// with EndTakenConnections.
bool TakeAllPairs(CPtrList& rThreads);
// Shuts down the taken sockets that no thread has begun to shut down yet, alongside the
// other threads that do the same: the connection threads whose pairs were taken, woken one
// by another's shutdown, and the taker. Given the handle of a taken socket (by its
// connection thread), returns true only once that socket is shut down, by whichever thread,
// so that the caller may close it; false for INVALID_SOCKET or a handle not taken, waiting
// for none. Takes neither g_serverStateLock nor a thread's end.
bool ShutDownTakenSockets(SOCKET hOwnSocket);
// Shuts down the taken sockets (as above), then waits for each thread of rThreads, whose
// pairs were taken, and gives back its list reference: the threads end side by side
// rather than one after another, whatever became of them (a thread that ended before its
// procedure ran has its stand-in close the connection). Empties rThreads.
void EndTakenConnections(CPtrList& rThreads);
// Forgets every recorded pair, giving back the thread references; their sockets belong to
// their threads.
void DropAllPairs();

// Clears pOwner's running flag and wakes a listener waiting out a failed accept. The caller
// holds g_serverStateLock, so no stop sequence sees the flag and the lists out of step.
void ClearRunningFlag(CServerOwner* pOwner);

// Shuts hSocket down in both directions, which wakes its owner's blocking call, without
// taking the handle over: the owner still closes it. The caller holds g_serverStateLock,
// or is alone in reaching the handle, so that it cannot have been closed and reused.
void ShutDownHandle(SOCKET hSocket);

inline LPVOID SocketToPtr(SOCKET h) {
    return reinterpret_cast<LPVOID>(static_cast<std::intptr_t>(h));
}
inline SOCKET PtrToSocket(LPVOID p) {
    return static_cast<SOCKET>(reinterpret_cast<std::intptr_t>(p));
}
