#include <cstring>

#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"
#include "server/connectionlists.h"
#include "server/serverthreads.h"

UINT ClientThreadProc(LPVOID pParam) {
    AfxSocketInit();
    CWinThread* pThisThread = AfxGetThread();
    const SOCKET hSocket = PtrToSocket(pParam);
    CSocket pSocket;
    pSocket.Attach(hSocket);

    char cbuf[4096];
    std::memset(cbuf, 0, sizeof cbuf);
    while (pSocket.Receive(cbuf, sizeof cbuf, 0) > 0) {
    }

    std::lock_guard lock(g_serverStateLock);
    // A stop sequence that already took the pair also owns the list's reference.
    if (POSITION pos = g_clientThreadList.Find(pThisThread)) {
        g_clientThreadList.RemoveAt(pos);
        pThisThread->Release();
    }
    pSocket.ShutDown(SD_BOTH);
    pSocket.Close();
    if (POSITION pos = g_clientSocketList.Find(SocketToPtr(hSocket))) {
        g_clientSocketList.RemoveAt(pos);
    }
    return 0;
}
