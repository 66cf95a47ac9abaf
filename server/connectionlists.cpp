#include "server/connectionlists.h"

#include <algorithm>
#include <vector>

#include "server/connectionrecords.h"

namespace {

// Enough parked threads for the bursts of a busy server (a closed loop of a few dozen
// clients), few enough that their stacks cost little.
constexpr std::size_t kMaxParkedThreads = 256;

// The sockets of the pairs that TakeAllPairs took, sorted by handle so that a connection
// thread finds its own, and how many of them some thread has begun to shut down, all
// guarded by g_takenLock; each entry's flag is set once its shutdown() has returned. A stop hands out its shutdowns this way because each
// one costs the sender's and, on loopback, the peer's TCP work: made one after another
// under g_serverStateLock they were most of the time a close of a thousand connections
// took. A connection thread closes its taken socket only once it has read the flag, so
// the close never meets a shutdown still under way on the same handle.
struct TakenSocket {
    SOCKET hSocket = INVALID_SOCKET;
    bool bShutDown = false;
};
std::mutex g_takenLock;
std::condition_variable g_takenShutDown;
std::vector<TakenSocket> g_takenSockets;
std::size_t g_nTakenBegun = 0;
// Threads waiting for their own socket's shutdown: a shutdown wakes them only when some do.
std::size_t g_nWaitingForOwn = 0;

// The caller holds g_takenLock.
TakenSocket* FindTaken(SOCKET hSocket) {
    const auto found = std::lower_bound(g_takenSockets.begin(), g_takenSockets.end(), hSocket,
                                        [](const TakenSocket& taken, SOCKET h) { return taken.hSocket < h; });
    return found != g_takenSockets.end() && found->hSocket == hSocket ? &*found : nullptr;
}

}  // namespace

SOCKET g_hListenSocket = INVALID_SOCKET;
CPtrList g_clientSocketList;
CPtrList g_clientThreadList;
std::mutex g_serverStateLock;
std::condition_variable g_serverStateChanged;
// Never destroyed: every stop and close drains it, and the end of the process gives its
// stacks back at no cost, where unmapping them one by one would cost the close of a server
// that held ten thousand connections a good part of its time.
zem::ThreadPark& g_connectionThreads = *new zem::ThreadPark(kMaxParkedThreads, kConnectionThreadIdleTime);

bool RecordPair(SOCKET hSocket, CWinThread* pThread) {
    std::lock_guard lock(g_serverStateLock);
    return RecordPairHeld(hSocket, pThread);
}

bool RecordPairHeld(SOCKET hSocket, CWinThread* pThread) {
    try {
        g_clientSocketList.AddHead(SocketToPtr(hSocket));
    } catch (...) {
        return false;
    }
    try {
        g_clientThreadList.AddHead(pThread);
    } catch (...) {
        g_clientSocketList.RemoveHead();
        return false;
    }
    return true;
}

bool ReservePairsHeld(std::size_t nPairs) {
    try {
        g_clientSocketList.Reserve(nPairs);
        g_clientThreadList.Reserve(nPairs);
    } catch (...) {
        return false;
    }
    return true;
}

bool ForgetPair(SOCKET hSocket, CWinThread* pThread) {
    std::lock_guard lock(g_serverStateLock);
    return ForgetPairHeld(hSocket, pThread);
}

bool ForgetPairHeld(SOCKET hSocket, CWinThread* pThread) {
    const POSITION thread = g_clientThreadList.Find(pThread);
    const POSITION socket = g_clientSocketList.Find(SocketToPtr(hSocket));
    if (!thread || !socket) {
        return false;
    }
    g_clientThreadList.RemoveAt(thread);
    g_clientSocketList.RemoveAt(socket);
    NoteOwnPairForgotten();
    pThread->Release();
    return true;
}

bool TakeAllPairs(CPtrList& rThreads) {
    std::lock_guard lock(g_serverStateLock);
    if (g_clientThreadList.IsEmpty()) {
        return false;
    }
    rThreads.Swap(g_clientThreadList);
    NoteAllPairsForgotten(ServerEnd::StopOrClose);
    // Every socket of the last taking was shut down, and its thread joined, before now.
    std::lock_guard takenLock(g_takenLock);
    g_nTakenBegun = 0;
    try {
        g_takenSockets.resize(static_cast<std::size_t>(g_clientSocketList.GetCount()));
    } catch (...) {
        // Shut down here, one after another, rather than leave a connection open: a thread
        // that finds no entry of its own passes the server's lock, held here, before it
        // closes.
        g_takenSockets.clear();
        while (!g_clientSocketList.IsEmpty()) {
            ShutDownHandle(PtrToSocket(g_clientSocketList.RemoveHead()));
        }
        return true;
    }
    for (TakenSocket& taken : g_takenSockets) {
        taken.hSocket = PtrToSocket(g_clientSocketList.RemoveHead());
        taken.bShutDown = false;
    }
    std::sort(g_takenSockets.begin(), g_takenSockets.end(),
              [](const TakenSocket& a, const TakenSocket& b) { return a.hSocket < b.hSocket; });
    return true;
}

bool ShutDownTakenSockets(SOCKET hOwnSocket) {
    std::unique_lock lock(g_takenLock);
    TakenSocket* const own = hOwnSocket == INVALID_SOCKET ? nullptr : FindTaken(hOwnSocket);
    while (g_nTakenBegun < g_takenSockets.size()) {
        TakenSocket& taken = g_takenSockets[g_nTakenBegun++];
        lock.unlock();
        // The handle stays open: its thread closes it only once the flag is set.
        ShutDownHandle(taken.hSocket);
        lock.lock();
        taken.bShutDown = true;
        if (g_nWaitingForOwn != 0) {
            g_takenShutDown.notify_all();
        }
    }
    if (own == nullptr) {
        return false;
    }
    ++g_nWaitingForOwn;
    g_takenShutDown.wait(lock, [own] { return own->bShutDown; });
    --g_nWaitingForOwn;
    return true;
}

void EndTakenConnections(CPtrList& rThreads) {
    ShutDownTakenSockets(INVALID_SOCKET);
    while (!rThreads.IsEmpty()) {
        auto* pThread = static_cast<CWinThread*>(rThreads.RemoveHead());
        pThread->Join();
        pThread->Release();
    }
    // No thread of this taking is left to look its socket up, and a socket that a drop
    // shuts down must not be found here under a number used again.
    std::lock_guard lock(g_takenLock);
    g_takenSockets.clear();
    g_nTakenBegun = 0;
}

void DropAllPairs() {
    std::lock_guard lock(g_serverStateLock);
    while (!g_clientThreadList.IsEmpty()) {
        static_cast<CWinThread*>(g_clientThreadList.RemoveHead())->Release();
    }
    g_clientSocketList.RemoveAll();
    NoteAllPairsForgotten();
}

void ClearRunningFlag(CServerOwner* pOwner) {
    pOwner->m_bRunning = false;
    g_serverStateChanged.notify_all();
}

void ShutDownHandle(SOCKET hSocket) {
    CSocket tempSock;
    tempSock.Attach(hSocket);
    tempSock.ShutDown(SD_BOTH);
    // Without this the temporary's destructor would close a handle that its owner still uses.
    tempSock.Detach();
}
