#pragma once
// What the connection threads have done since the server last started (the window's
// status picture shows it), and the opt-in connection log (ZEMSERVER_LOG=connections:
// one line on standard error per connection as it ends).
//
// Counting never makes connection threads wait for each other: a receive adds to a
// counter slot that the connection has to itself in all but the busiest servers, with
// a relaxed atomic add, and nothing is locked.

#include <atomic>
#include <cstdint>

#include "framework/core/cstring.h"
#include "framework/sys/csocket.h"

struct ServerActivity {
    // Connections whose threads are serving them now.
    long nConnectionsOpen = 0;
    // Bytes received on every connection since the server last started.
    std::uint64_t nBytesReceived = 0;
};

// Callable from any thread; the figures are a moment's, not a consistent snapshot.
ServerActivity GetServerActivity();

// The bytes count from zero again, and whether the connection log is on is read from the
// environment; called as the server starts.
void ResetServerActivity();

// One connection's share, kept by the thread that serves it, for that thread's lifetime:
// it counts as open from construction to destruction.
class CConnectionActivity {
public:
    // Notes the peer of socket when the connection log is on.
    explicit CConnectionActivity(const CSocket& socket);
    ~CConnectionActivity();
    CConnectionActivity(const CConnectionActivity&) = delete;
    CConnectionActivity& operator=(const CConnectionActivity&) = delete;

    void Received(int nBytes);

    // The connection has ended: nLastReceive is the receive that ended it (0 or
    // SOCKET_ERROR, with nError its errno), bEndedByServer whether a stop or close had
    // shut it down. Writes the log line when the log is on.
    void Ended(int nLastReceive, int nError, bool bEndedByServer);

private:
    std::atomic<std::uint64_t>* m_pSlot;
    std::uint64_t m_nReceived = 0;
    bool m_bLogged;
    CString m_strPeer;
};
