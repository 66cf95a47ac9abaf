#include "server/serversequences.h"

#include "framework/sys/csocket.h"
#include "server/connectionactivity.h"
#include "server/connectionlists.h"
#include "server/serverthreads.h"

namespace {

void ClearRunningAndShutDownListener(CServerOwner* pOwner) {
    std::lock_guard lock(g_serverStateLock);
    ClearRunningFlag(pOwner);
    if (g_hListenSocket != INVALID_SOCKET) {
        ShutDownHandle(g_hListenSocket);
    }
}

void WaitForListener(CServerOwner* pOwner) {
    if (pOwner->m_pServerThread != nullptr) {
        pOwner->m_pServerThread->Join();
        pOwner->m_pServerThread->Release();
        pOwner->m_pServerThread = nullptr;
    }
}

// Rounds repeat until no pair is left, for pairs recorded meanwhile.
void EndRecordedConnections() {
    for (CPtrList threads; TakeAllPairs(threads);) {
        EndTakenConnections(threads);
    }
}

}  // namespace

bool StartServer(CServerOwner* pOwner) {
    // A listener that ended by itself (its port could not be opened) is gone by now.
    WaitForListener(pOwner);
    ResetServerActivity();
    pOwner->m_bRunning = true;
    pOwner->m_pServerThread = AfxBeginThread(ServerThreadProc, pOwner);
    if (pOwner->m_pServerThread == nullptr) {
        pOwner->m_bRunning = false;
        return false;
    }
    return true;
}

bool StopServer(CServerOwner* pOwner) {
    if (!pOwner->m_bRunning) {
        return false;
    }
    ClearRunningAndShutDownListener(pOwner);
    WaitForListener(pOwner);
    g_connectionThreads.BeginDrain();
    EndRecordedConnections();
    // Connections that ended by themselves may still be in their last steps.
    g_connectionThreads.Drain();
    return true;
}

void CloseServer(CServerOwner* pOwner) {
    if (!pOwner->m_bRunning) {
        // A listener whose port could not be opened clears the flag itself and may still
        // be handing its message to the owner.
        WaitForListener(pOwner);
        g_connectionThreads.Drain();
        return;
    }
    {
        std::lock_guard lock(g_serverStateLock);
        ClearRunningFlag(pOwner);
    }
    g_connectionThreads.BeginDrain();
    EndRecordedConnections();
    ClearRunningAndShutDownListener(pOwner);
    WaitForListener(pOwner);
    // Connections the listener recorded while the first round ran.
    EndRecordedConnections();
    g_connectionThreads.Drain();
}
