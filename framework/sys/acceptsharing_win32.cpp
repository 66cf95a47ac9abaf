#include "framework/sys/acceptsharing.h"

namespace zem {

// CSocket waits for a listening socket's FD_ACCEPT on the one event object that
// WSAEventSelect gives the socket, which every waiter would share and one reset would take
// from all; and under Wine only closesocket, not shutdown, wakes a blocked accept, while
// the socket must stay open until no thread can reach its handle.
bool AcceptsOnManyThreads() {
    return false;
}

bool LimitAcceptWait(SOCKET, std::chrono::milliseconds) {
    return false;
}

void ClearAcceptWaitLimit(SOCKET) {}

}  // namespace zem
