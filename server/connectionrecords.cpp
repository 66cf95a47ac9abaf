#include "server/connectionrecords.h"

#include <algorithm>
#include <unordered_map>

#include "server/connectionlists.h"

namespace {

struct RecordedPair {
    CWinThread* pThread = nullptr;
    // Null until the connection's thread publishes it.
    std::shared_ptr<CConnectionRecord> pRecord;
};

// Every recorded pair by its socket handle, guarded by g_serverStateLock.
std::unordered_map<SOCKET, RecordedPair> g_recordedPairs;

std::atomic<std::uint64_t> g_nextId{1};

}  // namespace

CConnectionRecord::CConnectionRecord(const CSocket& socket)
    : m_nId(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      m_connectedAt(std::chrono::system_clock::now()),
      m_started(std::chrono::steady_clock::now()) {
    if (socket.GetPeerName(m_strPeerAddress, m_nPeerPort)) {
        m_strPeer.Format(m_strPeerAddress.Find(':') >= 0 ? "[%s]:%u" : "%s:%u", m_strPeerAddress, m_nPeerPort);
    } else {
        m_strPeerAddress = "";
        m_nPeerPort = 0;
        m_strPeer = "an unknown peer";
    }
}

std::optional<std::chrono::steady_clock::time_point> CConnectionRecord::LastReceive() const {
    const auto ticks = m_lastReceive.load(std::memory_order_relaxed);
    if (ticks == 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

std::vector<ConnectionRow> ListOpenConnections() {
    std::vector<std::shared_ptr<CConnectionRecord>> records;
    {
        std::lock_guard lock(g_serverStateLock);
        records.reserve(g_recordedPairs.size());
        for (const auto& [hSocket, pair] : g_recordedPairs) {
            if (pair.pRecord) {
                records.push_back(pair.pRecord);
            }
        }
    }
    std::vector<ConnectionRow> rows;
    rows.reserve(records.size());
    for (const auto& pRecord : records) {
        rows.push_back(ConnectionRow{pRecord->m_nId, pRecord->m_strPeerAddress, pRecord->m_nPeerPort,
                                     pRecord->m_connectedAt, pRecord->BytesReceived(), pRecord->LastReceive()});
    }
    return rows;
}

bool PublishConnectionRecord(SOCKET hSocket, std::shared_ptr<CConnectionRecord> pRecord) {
    std::lock_guard lock(g_serverStateLock);
    const auto found = g_recordedPairs.find(hSocket);
    if (found == g_recordedPairs.end()) {
        return false;
    }
    found->second.pRecord = std::move(pRecord);
    return true;
}

int DropConnections(const std::vector<std::uint64_t>& ids) {
    std::vector<CWinThread*> threads;
    {
        std::lock_guard lock(g_serverStateLock);
        for (auto entry = g_recordedPairs.begin(); entry != g_recordedPairs.end();) {
            const auto& [hSocket, pair] = *entry;
            if (!pair.pRecord || std::find(ids.begin(), ids.end(), pair.pRecord->m_nId) == ids.end()) {
                ++entry;
                continue;
            }
            g_clientThreadList.RemoveAt(g_clientThreadList.Find(pair.pThread));
            g_clientSocketList.RemoveAt(g_clientSocketList.Find(SocketToPtr(hSocket)));
            pair.pRecord->SetEndedBy(ServerEnd::Drop);
            ShutDownHandle(hSocket);
            threads.push_back(pair.pThread);
            entry = g_recordedPairs.erase(entry);
        }
    }
    // As a stop does: the threads see their receives end and close their sockets.
    for (CWinThread* pThread : threads) {
        pThread->Join();
        pThread->Release();
    }
    return static_cast<int>(threads.size());
}

void NotePairRecorded(SOCKET hSocket, CWinThread* pThread) {
    g_recordedPairs.insert_or_assign(hSocket, RecordedPair{pThread, nullptr});
}

void NotePairForgotten(SOCKET hSocket, ServerEnd how) {
    const auto found = g_recordedPairs.find(hSocket);
    if (found == g_recordedPairs.end()) {
        return;
    }
    if (how != ServerEnd::None && found->second.pRecord) {
        found->second.pRecord->SetEndedBy(how);
    }
    g_recordedPairs.erase(found);
}

void NoteAllPairsForgotten() {
    g_recordedPairs.clear();
}
