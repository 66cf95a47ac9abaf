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

    // A stop sequence shuts a socket down only once it has taken the pair (and with it the
    // list's reference): the thread then has nothing to remove and need not queue on the
    // lock behind every other one.
    const bool bEndedByServer = pSocket.IsShutDownForSending() || !ForgetPair(hSocket, pThisThread);
    // With both entries gone no stop sequence can reach the handle any more, so it is shut
    // down and closed without holding up the listener and the other threads on the lock.
    pSocket.ShutDown(SD_BOTH);
    pSocket.Close();
    activity.Ended(nReceived, nError, bEndedByServer);
    return 0;
}
