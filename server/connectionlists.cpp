#include "server/connectionlists.h"

SOCKET g_hListenSocket = INVALID_SOCKET;
CPtrList g_clientSocketList;
CPtrList g_clientThreadList;
std::mutex g_serverStateLock;
std::condition_variable g_serverStopSignal;

void ClearRunningFlag(CServerOwner* pOwner) {
    pOwner->m_bRunning = false;
    g_serverStopSignal.notify_all();
}

void ShutDownHandle(SOCKET hSocket) {
    CSocket tempSock;
    tempSock.Attach(hSocket);
    tempSock.ShutDown(SD_BOTH);
    tempSock.Detach();
}
