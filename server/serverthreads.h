#pragma once
// The server's thread procedures.

#include "framework/core/types.h"
#include "framework/sys/csocket.h"

// The listener. pParam is the CServerOwner. Reads the port setting, listens on it and
// sees that every accepted connection gets a thread of its own until the owner's running
// flag is cleared: where the system lets many threads wait in accept on one socket
// (zem::AcceptsOnManyThreads), the connection threads accept themselves (see
// AcceptingThreadProc) and the listener keeps one of them waiting; elsewhere it accepts
// and hands each connection to a thread. When the port cannot be opened it clears the
// flag and hands the message to the owner (PostListenerFailure). It closes the listening
// socket once no other thread can reach it. Returns 0.
UINT ServerThreadProc(LPVOID pParam);

// A connection handed over by the listener. pParam is the socket handle (SocketToPtr).
// Serves it (ServeConnection). Returns 0.
UINT ClientThreadProc(LPVOID pParam);
// In place of ClientThreadProc when its thread ended before it began: the connection is
// closed and its pair forgotten as at its end.
void ClientThreadNeverRan(LPVOID pParam);

// Called by ServeConnection under g_serverStateLock, in the same step as the thread forgets
// its connection's pair; it must not block.
using AfterForgetProc = bool (*)(LPVOID pContext);

// Reads and drops what the peer of hSocket sends until the peer closes or the socket is
// shut down, then removes the pair of hSocket and the calling thread's object from the
// lists (unless a stop sequence took it) and closes the socket. Returns what
// pfnAfterForget(pContext) answered when the thread forgot the pair itself; false when a
// stop sequence had taken it, or without pfnAfterForget.
bool ServeConnection(SOCKET hSocket, AfterForgetProc pfnAfterForget = nullptr, LPVOID pContext = nullptr);

// A connection thread that accepts its connections itself. pParam is the listening handle.
// Accepts a connection, records it as its own, serves it, and accepts again; it ends when
// the running flag is cleared or the listening handle withdrawn, or when enough others are
// waiting already. Returns 0.
UINT AcceptingThreadProc(LPVOID pParam);
// In place of AcceptingThreadProc when its thread ended before it began.
void AcceptingThreadNeverRan(LPVOID pParam);
