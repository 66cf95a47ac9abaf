#include "server/connectionrecords.h"

#include <algorithm>

#include "server/connectionlists.h"

namespace {

// The listed records, newest first, guarded by g_serverStateLock.
CConnectionRecord* g_pFirstListed = nullptr;

// The record of the connection the calling thread serves, while it serves one: the
// thread's own end of its pair (ForgetPair) finds it here.
thread_local CConnectionRecord* t_pOwnRecord = nullptr;

std::atomic<std::uint64_t> g_nextId{1};

void Unlist(CConnectionRecord& record) {
    if (!record.m_bListed) {
        return;
    }
    if (record.m_pPrevious != nullptr) {
        record.m_pPrevious->m_pNext = record.m_pNext;
    } else {
        g_pFirstListed = record.m_pNext;
    }
    if (record.m_pNext != nullptr) {
        record.m_pNext->m_pPrevious = record.m_pPrevious;
    }
    record.m_pPrevious = nullptr;
    record.m_pNext = nullptr;
    record.m_bListed = false;
}

}  // namespace

CConnectionRecord::CConnectionRecord()
    : m_nId(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      m_connectedAt(std::chrono::system_clock::now()),
      m_started(std::chrono::steady_clock::now()) {}

void CConnectionRecord::LearnPeer(const CSocket& socket) {
    if (socket.GetPeerName(m_strPeerAddress, m_nPeerPort)) {
        m_bPeerKnown = true;
        m_strPeer.Format(m_strPeerAddress.Find(':') >= 0 ? "[%s]:%u" : "%s:%u", m_strPeerAddress, m_nPeerPort);
        return;
    }
    m_strPeerAddress = "";
    m_nPeerPort = 0;
    m_strPeer = "an unknown peer";
}

std::optional<std::chrono::steady_clock::time_point> CConnectionRecord::LastReceive() const {
    const auto ticks = m_lastReceive.load(std::memory_order_relaxed);
    if (ticks == 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

std::vector<ConnectionRow> ListOpenConnections() {
    std::vector<ConnectionRow> rows;
    std::lock_guard lock(g_serverStateLock);
    for (CConnectionRecord* pRecord = g_pFirstListed; pRecord != nullptr; pRecord = pRecord->m_pNext) {
        // The handle stays open while its pair is recorded: its thread closes it only once
        // the pair has left, under this lock.
        if (!pRecord->KnowsPeer()) {
            CSocket peer;
            peer.Attach(pRecord->m_hSocket);
            pRecord->LearnPeer(peer);
            peer.Detach();
        }
        rows.push_back(ConnectionRow{pRecord->m_nId, pRecord->m_strPeerAddress, pRecord->m_nPeerPort,
                                     pRecord->m_strPeer, pRecord->m_connectedAt, pRecord->BytesReceived(),
                                     pRecord->LastReceive()});
    }
    return rows;
}

void PublishConnectionRecord(SOCKET hSocket, CConnectionRecord& record) {
    t_pOwnRecord = &record;
    std::lock_guard lock(g_serverStateLock);
    if (!g_clientSocketList.Find(SocketToPtr(hSocket))) {
        return;
    }
    record.m_hSocket = hSocket;
    record.m_pThread = AfxGetThread();
    record.m_pNext = g_pFirstListed;
    if (g_pFirstListed != nullptr) {
        g_pFirstListed->m_pPrevious = &record;
    }
    g_pFirstListed = &record;
    record.m_bListed = true;
}

CString PeerOf(const CSocket& socket, CConnectionRecord& record) {
    std::lock_guard lock(g_serverStateLock);
    if (!record.KnowsPeer()) {
        record.LearnPeer(socket);
    }
    return record.m_strPeer;
}

int DropConnections(const std::vector<std::uint64_t>& ids) {
    CPtrList threads;
    {
        std::lock_guard lock(g_serverStateLock);
        for (CConnectionRecord* pRecord = g_pFirstListed; pRecord != nullptr;) {
            CConnectionRecord& record = *pRecord;
            pRecord = pRecord->m_pNext;
            if (std::find(ids.begin(), ids.end(), record.m_nId) == ids.end()) {
                continue;
            }
            // A listed record's pair is recorded: it leaves the lists here, with the list's
            // reference to the thread, which the wait below gives back.
            threads.AddTail(record.m_pThread);
            g_clientThreadList.RemoveAt(g_clientThreadList.Find(record.m_pThread));
            g_clientSocketList.RemoveAt(g_clientSocketList.Find(SocketToPtr(record.m_hSocket)));
            const SOCKET hSocket = record.m_hSocket;
            Unlist(record);
            // Last of the writes to the record: once woken, its thread may end without the
            // lock, and the record with it (see SetEndedBy).
            record.SetEndedBy(ServerEnd::Drop);
            ShutDownHandle(hSocket);
        }
    }
    // As a stop does: the threads see their receives end and close their sockets.
    const int nDropped = threads.GetCount();
    EndTakenConnections(threads);
    return nDropped;
}

void NoteOwnPairForgotten() {
    if (t_pOwnRecord != nullptr) {
        Unlist(*t_pOwnRecord);
        t_pOwnRecord = nullptr;
    }
}

void NoteAllPairsForgotten(ServerEnd how) {
    while (g_pFirstListed != nullptr) {
        CConnectionRecord& record = *g_pFirstListed;
        Unlist(record);
        if (how != ServerEnd::None) {
            record.SetEndedBy(how);
        }
    }
}
