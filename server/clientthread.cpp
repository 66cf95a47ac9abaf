#include <cerrno>

#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"
#include "server/connectionactivity.h"
#include "server/connectionlists.h"
#include "server/serverthreads.h"

namespace {

// What one receive drops at most: as much as the socket layer drops in one call, so that a
// fast peer costs few calls. A peer cannot tell how much one receive takes.
constexpr int kReceiveLength = kMaxDiscardLength;

// The connection's end, on the thread recorded with it: its pair leaves the lists unless a
// stop sequence took it (and with it the list's reference), then the socket is closed.
// Returns whether the connection was ended by the server; *pbGoOn receives
// pfnAfterForget's result when the thread forgot the pair itself.
bool EndConnection(CSocket& pSocket, CWinThread* pThisThread, AfterForgetProc pfnAfterForget, LPVOID pContext,
                   bool* pbGoOn) {
    const SOCKET hSocket = pSocket.m_hSocket;
    // A stop sequence shuts a socket down only once it has taken the pair: the thread then
    // has nothing to remove and need not queue on the lock behind every other one.
    const bool bShutDownSeen = pSocket.IsShutDownForSending();
    bool bEndedByServer = bShutDownSeen;
    if (!bEndedByServer) {
        std::lock_guard lock(g_serverStateLock);
        bEndedByServer = !ForgetPairHeld(hSocket, pThisThread);
        if (!bEndedByServer && pfnAfterForget != nullptr) {
            *pbGoOn = pfnAfterForget(pContext);
        }
    }
    // With both entries gone no stop sequence can reach the handle any more, so it is shut
    // down and closed without holding up the listener and the other threads on the lock. A
    // socket the server ended is shut down in both directions, or will be: the thread helps
    // with the taken sockets left and waits for its own before the handle may be closed and
    // its number used again.
    if (bEndedByServer) {
        if (!ShutDownTakenSockets(hSocket) && bShutDownSeen) {
            // A drop, or a stop short of memory, shut it down under the lock, which orders that
            // shutdown before the close.
            std::lock_guard lock(g_serverStateLock);
        }
    } else {
        pSocket.ShutDown(SD_BOTH);
    }
    pSocket.Close();
    return bEndedByServer;
}

}  // namespace

bool ServeConnection(SOCKET hSocket, AfterForgetProc pfnAfterForget, LPVOID pContext) {
    CWinThread* pThisThread = AfxGetThread();
    CSocket pSocket;
    pSocket.Attach(hSocket);
    CConnectionActivity activity(pSocket);

    int nReceived = 0;
    while ((nReceived = pSocket.Discard(kReceiveLength)) > 0) {
        activity.Received(nReceived);
    }
    const int nError = errno;
    bool bGoOn = false;
    activity.Ended(nReceived, nError, EndConnection(pSocket, pThisThread, pfnAfterForget, pContext, &bGoOn));
    return bGoOn;
}

UINT ClientThreadProc(LPVOID pParam) {
    AfxSocketInit();
    ServeConnection(PtrToSocket(pParam));
    return 0;
}

void ClientThreadNeverRan(LPVOID pParam) {
    CSocket pSocket;
    pSocket.Attach(PtrToSocket(pParam));
    bool bGoOn = false;
    EndConnection(pSocket, AfxGetThread(), nullptr, nullptr, &bGoOn);
}
