#pragma once
// The server sides of the window's Start, Stop and close. All three run on the owner's
// thread, one at a time; none shows a message or touches a window.

#include "server/serverowner.h"

// Sets the running flag and starts the listener for pOwner. Returns false (and leaves the
// flag clear) when the listener thread could not be started.
bool StartServer(CServerOwner* pOwner);

// Stops a running server: the listener first, then every recorded connection; returns once
// all of their threads have ended. Returns false, doing nothing, when the server was not
// running (the caller then skips its own steps too).
bool StopServer(CServerOwner* pOwner);

// The close request's server steps: when the server runs, every recorded connection first,
// then the listener. Afterwards no server thread of pOwner's is left, including connections
// the listener recorded while the sequence ran and a listener that had cleared the flag on
// its failure path; safe to call whether or not the server runs.
void CloseServer(CServerOwner* pOwner);
