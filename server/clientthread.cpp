#include <sys/socket.h>

#include <cerrno>

#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"
#include "server/connectionactivity.h"
#include "server/connectionlists.h"
#include "server/serverthreads.h"

UINT ClientThreadProc(LPVOID pParam) {
    AfxSocketInit();
    CWinThread* pThisThread = AfxGetThread();
    const SOCKET hSocket = PtrToSocket(pParam);
    CSocket pSocket;
    pSocket.Attach(hSocket);
    CConnectionActivity activity(pSocket);

    // Shared by every connection and never cleared, as with MSG_TRUNC the kernel writes
    // nothing into it; on each thread's stack it would cost each connection a page.
    static char cbuf[4096];
    int nReceived = 0;
    // MSG_TRUNC discards up to 4096 bytes per receive without copying them out of the kernel.
    while ((nReceived = pSocket.Receive(cbuf, sizeof cbuf, MSG_TRUNC)) > 0) {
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
