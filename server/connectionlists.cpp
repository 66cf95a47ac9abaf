#include "server/connectionlists.h"

#include "server/connectionrecords.h"

namespace {

// Enough parked threads for the bursts of a busy server (a closed loop of a few dozen
// clients), few enough that their stacks cost little.
constexpr std::size_t kMaxParkedThreads = 256;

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
    while (!g_clientSocketList.IsEmpty()) {
        ShutDownHandle(PtrToSocket(g_clientSocketList.RemoveHead()));
    }
    return true;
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
