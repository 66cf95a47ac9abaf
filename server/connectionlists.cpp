#include "server/connectionlists.h"

SOCKET g_hListenSocket = INVALID_SOCKET;
CPtrList g_clientSocketList;
CPtrList g_clientThreadList;
std::mutex g_serverStateLock;
std::condition_variable g_serverStopSignal;
