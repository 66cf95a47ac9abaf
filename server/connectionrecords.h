#pragma once
// One record per open connection, for the window's list of connections and the connection
// log: the peer, when it connected, the bytes received and when the last ones came.
//
// A record belongs to its connection's thread, which counts into it with relaxed atomics and
// no lock, so that a receive never waits for a reader. It is listed while its pair (socket,
// thread) is recorded (connectionlists.h): it is published once the thread knows its peer,
// and leaves the list in the same step under g_serverStateLock as its pair leaves the lists,
// whether its thread, a stop sequence or a drop removes it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/core/cstring.h"
#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"

// Who ended a connection that the server ended itself.
enum class ServerEnd { None, StopOrClose, Drop };

class CConnectionRecord {
public:
    // The peer of socket ("an unknown peer" when the system cannot tell) and now as the
    // connection's start.
    explicit CConnectionRecord(const CSocket& socket);
    CConnectionRecord(const CConnectionRecord&) = delete;
    CConnectionRecord& operator=(const CConnectionRecord&) = delete;

    // Called by the connection's thread alone, after each receive that brought data.
    void Received(int nBytes) {
        m_nBytes.fetch_add(static_cast<std::uint64_t>(nBytes), std::memory_order_relaxed);
        m_lastReceive.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    std::uint64_t BytesReceived() const { return m_nBytes.load(std::memory_order_relaxed); }
    // When the last bytes came; nothing before the first.
    std::optional<std::chrono::steady_clock::time_point> LastReceive() const;
    // Who ended the connection, once the server has: set before its socket is shut down.
    ServerEnd EndedBy() const { return m_endedBy.load(std::memory_order_acquire); }
    void SetEndedBy(ServerEnd how) { m_endedBy.store(how, std::memory_order_release); }

    // Unique for the process's run.
    const std::uint64_t m_nId;
    // The peer's address as text ("127.0.0.1", "::1") and port; "" and 0 when unknown.
    CString m_strPeerAddress;
    UINT m_nPeerPort = 0;
    // "127.0.0.1:40312", "[::1]:40312", or "an unknown peer".
    CString m_strPeer;
    const std::chrono::system_clock::time_point m_connectedAt;
    const std::chrono::steady_clock::time_point m_started;

private:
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
    std::chrono::system_clock::time_point connectedAt;
    std::uint64_t nBytesReceived = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReceive;
};

// The open connections whose records are published, in no particular order; empty while
// the server is stopped. Callable from any thread; holds g_serverStateLock only to copy the
// list, not to read the records.
std::vector<ConnectionRow> ListOpenConnections();

// Lists the record of the connection on hSocket, unless a stop sequence has taken the pair
// already; false then. Called by the connection's thread. Takes g_serverStateLock.
bool PublishConnectionRecord(SOCKET hSocket, std::shared_ptr<CConnectionRecord> pRecord);

// Ends the listed connections with the ids given (others, and ids no longer listed, are left
// alone) the way a stop does: in one step the pairs leave the lists and their sockets are
// shut down, so the peers see the end; then waits for their threads. Returns how many it
// ended. Called on the owner's thread.
int DropConnections(const std::vector<std::uint64_t>& ids);

// The lists' side, always called with g_serverStateLock held (connectionlists.cpp).
// A new pair: its entry, with no record yet. Throws std::bad_alloc, changing nothing.
void NotePairRecorded(SOCKET hSocket, CWinThread* pThread);
// The pair has left the lists; how tells the record, when a stop or close took it.
void NotePairForgotten(SOCKET hSocket, ServerEnd how = ServerEnd::None);
// Every pair has left the lists.
void NoteAllPairsForgotten();
