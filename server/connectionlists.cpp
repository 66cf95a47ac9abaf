#include "server/connectionlists.h"

#include "server/connectionrecords.h"

namespace {

// Enough parked threads for the bursts of a busy server (a closed loop of a few dozen
// clients), few enough that their stacks cost little.
constexpr std::size_t kMaxParkedThreads = 256;

// The sockets of the pairs that TakeAllPairs took and nobody has begun to shut down, and
// those begun and not yet shut down as well (counted), guarded by g_takenLock. A stop hands
// out its shutdowns this way because each one costs the sender's and, on loopback, the
// peer's TCP work: made one after another under g_serverStateLock they were most of the
// time a close of a thousand connections took.
std::mutex g_takenLock;
std::condition_variable g_takenShutDown;
CPtrList g_takenSockets;
std::size_t g_nTakenUnfinished = 0;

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
    std::lock_guard takenLock(g_takenLock);
    // Every socket of the last taking was shut down before its threads were waited for.
    g_takenSockets.Swap(g_clientSocketList);
    g_nTakenUnfinished = static_cast<std::size_t>(g_takenSockets.GetCount());
    return true;
}

void ShutDownTakenSockets(bool bWaitForAll) {
    std::unique_lock lock(g_takenLock);
    while (!g_takenSockets.IsEmpty()) {
        const SOCKET hSocket = PtrToSocket(g_takenSockets.RemoveHead());
        lock.unlock();
        // The handle stays open: its thread closes it only once it is shut down.
        ShutDownHandle(hSocket);
        lock.lock();
        if (--g_nTakenUnfinished == 0) {
            g_takenShutDown.notify_all();
        }
    }
    if (bWaitForAll) {
        g_takenShutDown.wait(lock, [] { return g_nTakenUnfinished == 0; });
    }
}

void EndTakenConnections(CPtrList& rThreads) {
    ShutDownTakenSockets(false);
    while (!rThreads.IsEmpty()) {
        auto* pThread = static_cast<CWinThread*>(rThreads.RemoveHead());
        pThread->Join();
        pThread->Release();
    }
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
    tempSock.Detach();
}
