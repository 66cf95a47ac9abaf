#include <cerrno>

#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"
#include "server/connectionactivity.h"
#include "server/connectionlists.h"
#include "server/serverthreads.h"

namespace {

// What one receive takes off the connection at most.
constexpr int kReceiveLength = 4096;

}  // namespace

UINT ClientThreadProc(LPVOID pParam) {
    AfxSocketInit();
    CWinThread* pThisThread = AfxGetThread();
    const SOCKET hSocket = PtrToSocket(pParam);
    CSocket pSocket;
    pSocket.Attach(hSocket);
    CConnectionActivity activity(pSocket);

    int nReceived = 0;
    while ((nReceived = pSocket.Discard(kReceiveLength)) > 0) {
        activity.Received(nReceived);
    }
    const int nError = errno;

    bool bEndedByServer = true;
    // A stop sequence shuts a socket down only once it has taken the pair: the thread then
    // has nothing to remove and need not queue on the lock behind every other one.
    if (!pSocket.IsShutDownForSending()) {
        std::lock_guard lock(g_serverStateLock);
        // A stop sequence that already took the pair also owns the list's reference.
        if (POSITION pos = g_clientThreadList.Find(pThisThread)) {
            g_clientThreadList.RemoveAt(pos);
            pThisThread->Release();
            bEndedByServer = false;
        }
        if (POSITION pos = g_clientSocketList.Find(SocketToPtr(hSocket))) {
            g_clientSocketList.RemoveAt(pos);
        }
    }
    // With both entries gone no stop sequence can reach the handle any more, so it is shut
    // down and closed without holding up the listener and the other threads on the lock.
    pSocket.ShutDown(SD_BOTH);
    pSocket.Close();
    activity.Ended(nReceived, nError, bEndedByServer);
    return 0;
}
