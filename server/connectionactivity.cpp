#include "server/connectionactivity.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "framework/core/diagnosticlog.h"
#include "framework/core/localclock.h"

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

void LogNow(const CString& strEvent) {
    zem::LogLine(LogTimeText(std::chrono::system_clock::now()) + " " + strEvent);
}

// Who ended the connection, as its end line says.
CString EndText(int nLastReceive, int nError, bool bEndedByServer, ServerEnd how) {
    if (how == ServerEnd::Drop) {
        return "dropped from the Connections window";
    }
    if (bEndedByServer) {
        return "ended by Stop or Close";
    }
    if (nLastReceive == 0) {
        return "closed by the peer";
    }
    if (nError == ECONNRESET) {
        return "reset by the peer";
    }
    return "ended by a failed receive (" + zem::ErrorText(nError) + ")";
}

}  // namespace

CString LogTimeText(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(at - std::chrono::system_clock::from_time_t(seconds));
    std::tm tm{};
    CString text;
    {
        // The conversion reads the zone again each time (tzset), which the C library guards
        // with a lock of its own that the thread sanitizer cannot see: the log's threads take
        // turns here instead.
        static std::mutex conversion;
        std::lock_guard lock(conversion);
        if (!zem::LocalTimeOf(seconds, tm)) {
            return text;
        }
    }
    const auto date = zem::FormatTime("%Y-%m-%dT%H:%M:%S", tm, 32);
    text.Format("%s.%03d", date.value_or("").c_str(), static_cast<int>(millis.count()));
    return text;
}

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
      m_bLogged(g_logConnections.load(std::memory_order_relaxed)),
      m_socket(socket) {
    g_connectionsOpen.fetch_add(1, std::memory_order_relaxed);
    PublishConnectionRecord(socket.m_hSocket, m_record);
    if (m_bLogged) {
        LogNow("connection " + PeerOf(m_socket, m_record) + " opened");
    }
}

CConnectionActivity::~CConnectionActivity() {
    // A stop or a drop that took the pair wrote to the record last before it said so.
    static_cast<void>(m_record.EndedBy());
    g_connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
}

void CConnectionActivity::Received(int nBytes) {
    m_record.Received(nBytes);
    m_pSlot->fetch_add(static_cast<std::uint64_t>(nBytes), std::memory_order_relaxed);
}

void CConnectionActivity::Ended(int nLastReceive, int nError, bool bEndedByServer) {
    if (!m_bLogged) {
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_record.m_started).count();
    const unsigned long long nBytes = m_record.BytesReceived();
    CString strLine;
    strLine.Format("connection %s %s after %.3f s, %llu byte%s received", PeerOf(m_socket, m_record),
                   EndText(nLastReceive, nError, bEndedByServer, m_record.EndedBy()), seconds, nBytes,
                   nBytes == 1 ? "" : "s");
    LogNow(strLine);
}
