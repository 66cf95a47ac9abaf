#pragma once
// The system's socket declarations for the tests of every platform, and the calls into
// them where the platforms differ, for the loopback aids (loopback.cpp): one backend each,
// socketcalls_posix.cpp and socketcalls_win32.cpp, which also answer loopback.h's
// questions about a socket handle.

#include <utility>

#include "framework/sys/csocket.h"

// The system's socket declarations: Winsock's come with the framework's platform header.
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zemtest::sockets {

// A stream socket of family (AF_INET, AF_INET6) that programs the test starts do not
// inherit, blocking or not; INVALID_SOCKET when none can be made. The first call starts
// the system's sockets where they need it.
SOCKET OpenStream(int family, bool blocking);
void SetBlocking(SOCKET s, bool blocking);
void CloseSocket(SOCKET s);
// Whether s becomes readable (or, forWriting, writable) within timeoutMs.
bool Ready(SOCKET s, bool forWriting, int timeoutMs);
// send() that never raises a signal; what send() returns.
int SendSome(SOCKET s, const char* data, int size);
// Whether the last failed call failed because a non-blocking connect is still under way,
// or because the peer reset the connection.
bool LastFailureWasConnectInProgress();
bool LastFailureWasReset();
// The range of ports the system picks by itself for clients and port-0 binds.
std::pair<int, int> EphemeralPorts();

}  // namespace zemtest::sockets
