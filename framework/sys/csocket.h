#pragma once
// CSocket: the framework's blocking TCP socket over POSIX sockets.
//
// A socket object belongs to the thread that uses it; a connection moves between threads
// as its bare handle (SOCKET) and the receiving thread attaches it to an object of its
// own. Any thread may shut a handle down: a blocked Accept or Receive on it then returns
// at once. Every socket is created close-on-exec, and Send never raises SIGPIPE.
//
// Failure: calls report failure by their result (FALSE, SOCKET_ERROR, INVALID_SOCKET) and
// leave errno as the system set it; nothing is thrown.

#include "framework/core/cstring.h"
#include "framework/core/types.h"

// The stream type for Create; the name SOCK_STREAM itself is the system's own macro.
inline constexpr int SOCK_STREAM_TYPE = 1;
#ifndef ZEM_PLATFORM_API
using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
#endif
// A backlog for Listen that asks for the longest queue of pending connections the system
// allows. It is the value Winsock documents as SOMAXCONN, and Linux cuts any larger backlog
// down to net.core.somaxconn, so each system reads it as its own maximum.
inline constexpr int kSystemMaxBacklog = 0x7FFFFFFF;
// The most that one Discard drops.
inline constexpr int kMaxDiscardLength = 64 * 1024;

// Readies sockets for the calling thread; always TRUE on this platform (kept because every
// socket-using thread of the system calls it), unless a test asks for a failure
// (initfailure.h). The first call in a process raises its soft limit on open descriptors
// to the hard limit, so that connections are bounded by what the system grants the user
// rather than by a session's default of 1,024; if the raise fails the limit stays.
BOOL AfxSocketInit();

class CSocket {
public:
    CSocket() = default;
    // Closes the socket if the object still holds one.
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // A stream socket bound to the low 16 bits of nSocketPort. With no lpszSocketAddress it
    // takes every local address of both IP versions (one IPv6 socket that also accepts IPv4
    // peers), or every IPv4 address on a host without IPv6; a port that anything else holds,
    // over either version, fails as in use. Else lpszSocketAddress names one IPv4 or IPv6
    // address. FALSE, holding no socket, when it cannot be created or bound.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM_TYPE, const char* lpszSocketAddress = nullptr);
    // FALSE also when the object holds no socket.
    BOOL Listen(int nConnectionBacklog = 5);
    // Blocks until a connection arrives and gives it to rConnectedSocket (which must hold
    // no socket). FALSE on any error, also when the listening socket is shut down by
    // another thread. A call interrupted by a signal is resumed.
    BOOL Accept(CSocket& rConnectedSocket);
    // Blocks until data or an end: the count (> 0), 0 when the peer has closed its side or
    // the socket was shut down, SOCKET_ERROR on error (also when no socket is held).
    // nFlags are the system's receive flags: with MSG_TRUNC a stream socket drops up to
    // nBufLen bytes without writing them into lpBuf, and the count is of the bytes dropped.
    int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    // Waits as Receive does, then drops up to nMaxBytes of what has arrived (at most
    // kMaxDiscardLength, also when more is asked), without copying them out where the system
    // allows: the count dropped (> 0), 0 at the end, SOCKET_ERROR on error and for an
    // nMaxBytes below 1. Any number of threads may discard at the same time.
    int Discard(int nMaxBytes);
    // Sends all nBufLen bytes and returns nBufLen, or SOCKET_ERROR.
    int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
    BOOL ShutDown(int nHow = SD_SEND);
    // TRUE while this end of a connection, shut down for sending by whichever thread, waits
    // for the connection to finish closing: a shutdown here, told from a peer's close.
    // FALSE otherwise, also once the connection has closed altogether (a reset looks the
    // same then) and when no connection is held: FALSE proves nothing.
    BOOL IsShutDownForSending() const;
    void Close();

    // The object works on hSocket from now on (closing any socket it held before).
    BOOL Attach(SOCKET hSocket);
    // Gives back the handle; the object then holds none.
    SOCKET Detach();

    // The local port of a bound socket, 0 when none.
    UINT GetLocalPort() const;
    // The connected peer's address as text (an IPv4 peer of an IPv6 socket in its IPv4
    // form) and its port. FALSE, changing neither, when no peer is connected.
    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const;

    SOCKET m_hSocket = INVALID_SOCKET;
};
