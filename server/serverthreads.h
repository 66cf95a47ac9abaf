#pragma once
// The server's thread procedures.

#include "framework/core/types.h"

// The listener. pParam is the CServerOwner. Reads the port setting, listens on it and
// gives every accepted connection a thread of its own until the owner's running flag is
// cleared. When the port cannot be opened it clears the flag and hands the message to the
// owner (PostListenerFailure). Returns 0.
UINT ServerThreadProc(LPVOID pParam);

// A connection. pParam is the socket handle (SocketToPtr). Reads and drops what the peer
// sends until the peer closes or the socket is shut down, then removes its pair from the
// lists and closes the socket. Returns 0.
UINT ClientThreadProc(LPVOID pParam);
