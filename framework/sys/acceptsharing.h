#pragma once
// Whether the threads of a server may all wait in Accept on one listening socket at once.
//
// True where every thread may block in Accept on a CSocket of its own attached to the
// listening handle, the system gives each arriving connection to one of them, and a
// ShutDown of the handle wakes every one (POSIX sockets). False where a socket's network
// events reach one event object and only closing the socket wakes a blocked accept
// (Winsock under Wine): one thread accepts there and hands each connection over.

namespace zem {

bool AcceptsOnManyThreads();

}  // namespace zem
