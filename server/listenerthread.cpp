#include <algorithm>
#include <chrono>
#include <memory>

#include "framework/sys/acceptsharing.h"
#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"
#include "server/acceptingthreads.h"
#include "server/connectionlists.h"
#include "server/portsetting.h"
#include "server/serverowner.h"
#include "server/serverthreads.h"
#include "util/generalutility.h"

namespace {

// A failed accept is retried after a pause that grows while the failures go on: when the
// process is out of descriptors or memory the pending connection stays queued, and
// retrying at once would only spin.
constexpr auto kFirstRetryPause = std::chrono::milliseconds(5);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(1000);

// Records the accepted handle and starts its thread as one step for the other threads.
// A connection whose thread cannot be started is closed at once, never left recorded.
void RecordConnection(SOCKET hConnection) {
    // Prepared and let go only once its pair is recorded: the lock is then held for the
    // recording alone, not across the start of a thread.
    CWinThread* pThread = g_connectionThreads.Prepare(ClientThreadProc, SocketToPtr(hConnection), ClientThreadNeverRan);
    if (pThread == nullptr) {
        CSocket orphan;
        orphan.Attach(hConnection);
        return;
    }
    const bool recorded = RecordPair(hConnection, pThread);
    if (!recorded) {
        // The thread finds its connection ended, closes it itself and ends.
        ShutDownHandle(hConnection);
    }
    g_connectionThreads.Run(pThread);
    if (!recorded) {
        pThread->Release();
    }
}

// The listener accepts every connection itself and hands each to a thread.
void AcceptAndHandOver(CServerOwner* pOwner, CSocket& Listen) {
    auto pause = kFirstRetryPause;
    while (pOwner->m_bRunning) {
        auto pClient = std::make_unique<CSocket>();
        if (Listen.Accept(*pClient)) {
            pause = kFirstRetryPause;
            RecordConnection(pClient->Detach());
            continue;
        }
        std::unique_lock lock(g_serverStateLock);
        g_serverStateChanged.wait_for(lock, pause, [pOwner] { return !pOwner->m_bRunning; });
        pause = std::min(pause * 2, kLongestRetryPause);
    }
}

void ReportListenFailure(CServerOwner* pOwner, const CString& strPort) {
    CString strMsg;
    strMsg.Format(
        "Unable to open requested port %s to this server. May be nother server running on this port. Please "
        "specify another port and start server again.",
        strPort);
    {
        std::lock_guard lock(g_serverStateLock);
        ClearRunningFlag(pOwner);
    }
    pOwner->PostListenerFailure(strMsg);
}

}  // namespace

UINT ServerThreadProc(LPVOID pParam) {
    auto* pOwner = static_cast<CServerOwner*>(pParam);
    AfxSocketInit();
    CSocket Listen;
    CGeneralUtility iCom;
    CString strPort;

    const int nPort = ReadPortSetting(iCom);
    strPort.Format("%d", nPort);
    // A number that is no port fails below, naming the number as read, rather than
    // binding whatever its low bits happen to be.
    if (IsListenablePort(nPort)) {
        Listen.Create(static_cast<UINT>(nPort));
    }
    {
        std::lock_guard lock(g_serverStateLock);
        g_hListenSocket = Listen.m_hSocket;
    }
    // The system's longest queue: a burst of connections waits there for the accepts, where a
    // short one would drop their SYNs, and the kernel retries a dropped one only a second later.
    if (!Listen.Listen(kSystemMaxBacklog)) {
        ReportListenFailure(pOwner, strPort);
        std::lock_guard lock(g_serverStateLock);
        g_hListenSocket = INVALID_SOCKET;
        Listen.Close();
        return 0;
    }
    // Entries left over are dropped, as their sockets belong to their threads.
    DropAllPairs();
    const UINT nListening = Listen.GetLocalPort();
    pOwner->OnListenerOpened(nListening);

    if (zem::AcceptsOnManyThreads()) {
        KeepAcceptingThreads(pOwner);
    } else {
        AcceptAndHandOver(pOwner, Listen);
    }

    {
        std::lock_guard lock(g_serverStateLock);
        g_hListenSocket = INVALID_SOCKET;
        Listen.Close();
    }
    pOwner->OnListenerClosed(nListening);
    return 0;
}
