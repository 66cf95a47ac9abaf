#pragma once
// One record per open connection, for the window's list of connections and the connection
// log: the peer, when it connected, the bytes received and when the last ones came.
//
// A record belongs to its connection's thread, which keeps it for the connection's life and
// counts into it with relaxed atomics and no lock, so that a receive never waits for a
// reader; nothing is allocated for it, so that an idle connection costs no more than its
// record. It is listed while its pair (socket, thread) is recorded (connectionlists.h): the
// thread lists it as it begins, unless a stop has taken the pair already, and it leaves the
// list in the same step under g_serverStateLock as its pair leaves the lists, whether its
// thread, a stop sequence or a drop removes the pair.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/core/cstring.h"
#include "framework/sys/coarseclock.h"
#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"

// Who ended a connection that the server ended itself.
enum class ServerEnd { None, StopOrClose, Drop };

class CConnectionRecord {
public:
    // Now as the connection's start; the peer is not known yet.
    CConnectionRecord();
    CConnectionRecord(const CConnectionRecord&) = delete;
    CConnectionRecord& operator=(const CConnectionRecord&) = delete;

    // Asks the system for the peer of socket ("an unknown peer" when it cannot tell), until
    // it can: when the record is listed or logged. A failure is not kept, so that a moment's
    // answer (a freshly accepted socket under Wine had no peer to give) does not stay. The
    // caller holds g_serverStateLock.
    void LearnPeer(const CSocket& socket);
    bool KnowsPeer() const { return m_bPeerKnown; }

    // Called by the connection's thread alone, after each receive that brought data. The
    // time is the coarse clock's: the window shows it to the second, and a precise reading
    // on every receive was a measurable part of the program's own time in a fast stream.
    void Received(int nBytes) {
        m_nBytes.fetch_add(static_cast<std::uint64_t>(nBytes), std::memory_order_relaxed);
        m_lastReceive.store(zem::CoarseSteadyNow().time_since_epoch().count(), std::memory_order_relaxed);
    }

    std::uint64_t BytesReceived() const { return m_nBytes.load(std::memory_order_relaxed); }
    // When the last bytes came; nothing before the first.
    std::optional<std::chrono::steady_clock::time_point> LastReceive() const;
    // Who ended the connection, once the server has: set after the taker's last write to
    // the record and before its socket is shut down. The thread, which then ends without
    // the lock, reads it before the record goes, so that those writes come before.
    ServerEnd EndedBy() const { return m_endedBy.load(std::memory_order_acquire); }
    void SetEndedBy(ServerEnd how) { m_endedBy.store(how, std::memory_order_release); }

    // Unique for the process's run.
    const std::uint64_t m_nId;
    // Once learnt: the peer's address as text ("127.0.0.1", "::1") and port; "" and 0 when
    // the system could not tell.
    CString m_strPeerAddress;
    UINT m_nPeerPort = 0;
    // "127.0.0.1:40312", "[::1]:40312", or "an unknown peer".
    CString m_strPeer;
    const std::chrono::system_clock::time_point m_connectedAt;
    const std::chrono::steady_clock::time_point m_started;

    // The list's own, under g_serverStateLock: the connection's pair, and the neighbours
    // while listed.
    SOCKET m_hSocket = INVALID_SOCKET;
    CWinThread* m_pThread = nullptr;
    CConnectionRecord* m_pPrevious = nullptr;
    CConnectionRecord* m_pNext = nullptr;
    bool m_bListed = false;

private:
    bool m_bPeerKnown = false;
    std::atomic<std::uint64_t> m_nBytes{0};
    // steady_clock ticks since its epoch; 0 before the first receive.
    std::atomic<std::chrono::steady_clock::rep> m_lastReceive{0};
    std::atomic<ServerEnd> m_endedBy{ServerEnd::None};
};

// What the window shows of one open connection, as it was at one moment.
struct ConnectionRow {
    std::uint64_t nId = 0;
    CString strPeerAddress;
    UINT nPeerPort = 0;
    // As the record says it (m_strPeer).
    CString strPeer;
    std::chrono::system_clock::time_point connectedAt;
    std::uint64_t nBytesReceived = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReceive;
};

// The open connections whose records are listed, newest first; empty while
// the server is stopped. Callable from any thread; holds g_serverStateLock while it copies
// them (and learns the peers it has not learnt yet).
std::vector<ConnectionRow> ListOpenConnections();

// Lists record, the calling connection thread's own, as the record of the connection on
// hSocket, unless a stop has taken the pair already. record must stay until the pair has
// left the lists. Takes g_serverStateLock.
void PublishConnectionRecord(SOCKET hSocket, CConnectionRecord& record);

// The peer as the record names it, learnt from socket (the connection's own) the first time.
// Takes g_serverStateLock.
CString PeerOf(const CSocket& socket, CConnectionRecord& record);

// Ends the listed connections with the ids given (others, and ids no longer listed, are left
// alone) the way a stop does: in one step the pairs leave the lists and their sockets are
// shut down, so the peers see the end; then waits for their threads. Returns how many it
// ended. Called on the owner's thread.
int DropConnections(const std::vector<std::uint64_t>& ids);

// The lists' side, always called with g_serverStateLock held (connectionlists.cpp).
// The calling connection thread's pair has left the lists.
void NoteOwnPairForgotten();
// Every pair has left the lists; how tells the records, when a stop or close took them.
void NoteAllPairsForgotten(ServerEnd how = ServerEnd::None);
