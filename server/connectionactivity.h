#pragma once
// What the connection threads have done since the server last started (the window's
// status picture shows it), each connection's record (connectionrecords.h), and the opt-in
// connection log (ZEMSERVER_LOG=connections: a line on standard error as each connection
// opens and one as it ends, each led by the local time).
//
// Counting never makes connection threads wait for each other: a receive adds to a
// counter slot that the connection has to itself in all but the busiest servers, with
// a relaxed atomic add, and nothing is locked.

#include <atomic>
#include <cstdint>

#include "framework/core/cstring.h"
#include "framework/sys/csocket.h"
#include "server/connectionrecords.h"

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
    // Lists the connection's record, and writes the log's line when it is on. socket must
    // outlive the object.
    explicit CConnectionActivity(const CSocket& socket);
    ~CConnectionActivity();
    CConnectionActivity(const CConnectionActivity&) = delete;
    CConnectionActivity& operator=(const CConnectionActivity&) = delete;

    void Received(int nBytes);

    // The connection has ended: nLastReceive is the receive that ended it (0 or
    // SOCKET_ERROR, with nError its errno), bEndedByServer whether a stop, a close or a drop
    // had shut it down. Writes the log line when the log is on.
    void Ended(int nLastReceive, int nError, bool bEndedByServer);

private:
    std::atomic<std::uint64_t>* m_pSlot;
    bool m_bLogged;
    const CSocket& m_socket;
    CConnectionRecord m_record;
};

// The log's time stamp: ISO 8601 local time with milliseconds, "2027-01-04T22:58:01.123".
CString LogTimeText(std::chrono::system_clock::time_point at);
