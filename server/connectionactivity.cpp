/*
 * Counts open connections and received bytes in relaxed atomics, and describes each logged
 * connection in one line as it ends. A connection picks a byte slot when constructed and adds to
 * it on each receive; readers sum the slots and subtract the total saved at the last start.
 */
#include "server/connectionactivity.h"

#include <array>

#include "framework/core/diagnosticlog.h"

namespace {

// Each on a cache line of its own, so that connections on different slots never contend.
struct alignas(64) Slot {
    std::atomic<std::uint64_t> bytes{0};
};

constexpr std::size_t kSlots = 64;
std::array<Slot, kSlots> g_slots;
std::atomic<std::size_t> g_nextSlot{0};
std::atomic<long> g_connectionsOpen{0};
// The slots' sum when the server last started.
std::atomic<std::uint64_t> g_bytesAtStart{0};
// Read from the environment once per start, not once per connection.
std::atomic<bool> g_logConnections{false};

std::uint64_t SumOfSlots() {
    std::uint64_t sum = 0;
    for (const Slot& slot : g_slots) {
        sum += slot.bytes.load(std::memory_order_relaxed);
    }
    return sum;
}

constexpr char kLogChannel[] = "connections";

}  // namespace

ServerActivity GetServerActivity() {
    ServerActivity activity;
    activity.nConnectionsOpen = g_connectionsOpen.load(std::memory_order_relaxed);
    // The slots keep growing across restarts: with 5000 bytes saved at the start and a sum of 5300
    // now, the result is 300.
    activity.nBytesReceived = SumOfSlots() - g_bytesAtStart.load(std::memory_order_relaxed);
    return activity;
}

void ResetServerActivity() {
    // Moving the baseline instead of zeroing the slots leaves connections that are still adding to
    // them undisturbed.
    g_bytesAtStart.store(SumOfSlots(), std::memory_order_relaxed);
    g_logConnections.store(zem::LogEnabled(kLogChannel), std::memory_order_relaxed);
}

CConnectionActivity::CConnectionActivity(const CSocket& socket)
    : m_pSlot(&g_slots[g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots].bytes),
      m_bLogged(g_logConnections.load(std::memory_order_relaxed)) {
    // Counted before the early return below, because the destructor subtracts one whether or not
    // the connection is logged.
    g_connectionsOpen.fetch_add(1, std::memory_order_relaxed);
    if (!m_bLogged) {
        return;
    }
    CString strAddress;
    UINT nPort = 0;
    if (socket.GetPeerName(strAddress, nPort)) {
        m_strPeer.Format(strAddress.Find(':') >= 0 ? "[%s]:%u" : "%s:%u", strAddress, nPort);
    } else {
        m_strPeer = "an unknown peer";
    }
}

CConnectionActivity::~CConnectionActivity() {
    g_connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
}

void CConnectionActivity::Received(int nBytes) {
    m_nReceived += static_cast<std::uint64_t>(nBytes);
    m_pSlot->fetch_add(static_cast<std::uint64_t>(nBytes), std::memory_order_relaxed);
}

void CConnectionActivity::Ended(int nLastReceive, int nError, bool bEndedByServer) {
    if (!m_bLogged) {
        return;
    }
    CString strHow;
    // Tested first, because a shutdown by the server can also end the receive with 0, which would
    // otherwise be logged as the peer closing.
    if (bEndedByServer) {
        strHow = "ended by the server";
    } else if (nLastReceive == 0) {
        strHow = "closed by the peer";
    } else {
        strHow.Format("receive failed: %s", zem::ErrorText(nError));
    }
    CString strLine;
    strLine.Format("connection %s: %llu bytes received, %s", m_strPeer, static_cast<unsigned long long>(m_nReceived),
                   strHow);
    zem::LogLine(strLine);
}
