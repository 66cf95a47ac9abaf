#pragma once
// The connection threads that accept their connections themselves, where the system lets
// many threads wait in accept on one socket (zem::AcceptsOnManyThreads): a thread that
// waits for work waits in accept, and the connection it gets is served where it arrived,
// with no hand-over between threads.
//
// What holds as with a listener that accepts: one thread per open connection at a time
// (the thread that accepted it); a connection's pair is recorded, in the same step as its
// thread stops counting as waiting, before its thread reads a byte of it; a stop or close
// finds every accepted connection recorded once the listener has ended; and a thread that
// cannot be started leaves the listening socket open, served by the threads there are.

#include "server/serverowner.h"

// Runs on the listener thread while the published listening socket listens: starts
// accepting threads whenever fewer than a few wait, and again after a pause when a start
// was refused. Returns once pOwner's running flag is cleared and no accepting thread can
// reach the listening handle any more; the listener then withdraws and closes it.
void KeepAcceptingThreads(CServerOwner* pOwner);
