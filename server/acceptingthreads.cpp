#include "server/acceptingthreads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "framework/sys/acceptsharing.h"
#include "framework/sys/csocket.h"
#include "server/connectionlists.h"
#include "server/serverthreads.h"

namespace {

// Threads waiting to accept (in accept, or pausing after a failed one) and threads started
// that have not yet begun to; both guarded by g_serverStateLock.
int g_nWaiting = 0;
int g_nStarting = 0;
// Whether a thread the listener started ended before it began, since the listener last
// looked: it then pauses before the next start, as after a refused one, and the pauses
// grow until a thread begins again (counted here).
bool g_bStartEndedEarly = false;
unsigned g_nBegun = 0;

// The listener keeps this many waiting, so that a burst finds a thread in accept while the
// next one starts; past the most, a thread whose connection has ended leaves instead of
// waiting, and parks in the thread park. A thread beyond the fewest also leaves once it has
// waited in accept for the park's idle time with no connection: the kernel hands each
// connection to the thread that has waited longest, so while connections keep arriving
// that often none goes idle, and after a load the program comes back to its idle size.
constexpr int kFewestWaiting = 2;
constexpr int kMostWaiting = 256;

// A failed accept or start is retried after a pause that grows while the failures go on:
// when the process is out of descriptors, memory or threads, retrying at once would only
// spin.
constexpr auto kFirstRetryPause = std::chrono::milliseconds(5);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(1000);

// Whether the caller may wait in accept on the published handle; the caller holds the lock.
bool MayWait(const CServerOwner* pOwner) {
    return pOwner->m_bRunning && g_hListenSocket != INVALID_SOCKET;
}

// Whether a thread whose connection has ended waits to accept again, counted as waiting if
// so; the caller holds the lock.
bool WaitAgain(LPVOID pParam) {
    const auto* pOwner = static_cast<const CServerOwner*>(pParam);
    if (!MayWait(pOwner) || g_nWaiting >= kMostWaiting) {
        return false;
    }
    ++g_nWaiting;
    return true;
}

// The listener waits for fewer waiting threads while the server runs and for none once it
// stops: told only then, so that a connection costs it no wake-up.
void TellListenerIfDue(const CServerOwner* pOwner) {
    if (g_nWaiting + g_nStarting < kFewestWaiting || (!pOwner->m_bRunning && g_nWaiting + g_nStarting == 0)) {
        g_serverStateChanged.notify_all();
    }
}

}  // namespace

UINT AcceptingThreadProc(LPVOID pParam) {
    auto* pOwner = static_cast<CServerOwner*>(pParam);
    AfxSocketInit();
    CWinThread* pThisThread = AfxGetThread();
    std::unique_lock lock(g_serverStateLock);
    --g_nStarting;
    ++g_nBegun;
    if (!MayWait(pOwner)) {
        TellListenerIfDue(pOwner);
        return 0;
    }
    ++g_nWaiting;
    // The listener closes the handle only once no thread waits, so it stays this one's while
    // counted as waiting; the object is detached before it goes.
    CSocket Listen;
    Listen.Attach(g_hListenSocket);
    lock.unlock();
    auto pause = kFirstRetryPause;
    for (;;) {
        CSocket client;
        const BOOL bAccepted = Listen.Accept(client);
        const bool bIdle = !bAccepted && errno == EAGAIN;
        if (bAccepted) {
            zem::ClearAcceptWaitLimit(client.m_hSocket);
        }
        lock.lock();
        if (!bAccepted) {
            if (!pOwner->m_bRunning || (bIdle && g_nWaiting > kFewestWaiting)) {
                --g_nWaiting;
                break;
            }
            if (bIdle) {
                lock.unlock();
                continue;
            }
            g_serverStateChanged.wait_for(lock, pause, [pOwner] { return !pOwner->m_bRunning; });
            pause = std::min(pause * 2, kLongestRetryPause);
            lock.unlock();
            continue;
        }
        pause = kFirstRetryPause;
        --g_nWaiting;
        const SOCKET hConnection = client.Detach();
        // The list's reference.
        pThisThread->AddRef();
        const bool bRecorded = RecordPairHeld(hConnection, pThisThread);
        TellListenerIfDue(pOwner);
        lock.unlock();
        if (bRecorded) {
            // Counted as waiting again in the step that forgets the pair; a connection that
            // a stop ended makes its thread leave without queueing on the lock that the stop
            // holds while it shuts every connection down.
            if (!ServeConnection(hConnection, WaitAgain, pOwner)) {
                Listen.Detach();
                return 0;
            }
            continue;
        }
        pThisThread->Release();
        CSocket orphan;
        orphan.Attach(hConnection);
        orphan.Close();
        lock.lock();
        if (!WaitAgain(pOwner)) {
            lock.unlock();
            Listen.Detach();
            return 0;
        }
        lock.unlock();
    }
    TellListenerIfDue(pOwner);
    lock.unlock();
    Listen.Detach();
    return 0;
}

void AcceptingThreadNeverRan(LPVOID pParam) {
    auto* pOwner = static_cast<CServerOwner*>(pParam);
    std::lock_guard lock(g_serverStateLock);
    --g_nStarting;
    g_bStartEndedEarly = true;
    TellListenerIfDue(pOwner);
}

void KeepAcceptingThreads(CServerOwner* pOwner) {
    std::unique_lock lock(g_serverStateLock);
    g_bStartEndedEarly = false;
    // Refused, the surplus threads wait until a connection or the stop, as they did.
    zem::LimitAcceptWait(g_hListenSocket, kConnectionThreadIdleTime);
    auto pause = kFirstRetryPause;
    const auto pauseUnlessStopped = [&] {
        g_serverStateChanged.wait_for(lock, pause, [pOwner] { return !pOwner->m_bRunning; });
        pause = std::min(pause * 2, kLongestRetryPause);
    };
    unsigned nBegunSeen = g_nBegun;
    while (pOwner->m_bRunning) {
        if (g_nBegun != nBegunSeen) {
            nBegunSeen = g_nBegun;
            pause = kFirstRetryPause;
        }
        if (g_nWaiting + g_nStarting >= kFewestWaiting) {
            g_serverStateChanged.wait(lock);
            continue;
        }
        if (std::exchange(g_bStartEndedEarly, false)) {
            pauseUnlessStopped();
            continue;
        }
        // Room for the pair of every thread there will be, made here rather than on the
        // threads that record them.
        ReservePairsHeld(static_cast<std::size_t>(g_clientThreadList.GetCount() + g_nWaiting + g_nStarting + 1));
        ++g_nStarting;
        lock.unlock();
        CWinThread* pThread = g_connectionThreads.Prepare(AcceptingThreadProc, pOwner, AcceptingThreadNeverRan);
        if (pThread != nullptr) {
            g_connectionThreads.Run(pThread);
            pThread->Release();
        }
        lock.lock();
        if (pThread == nullptr) {
            --g_nStarting;
            pauseUnlessStopped();
        }
    }
    g_serverStateChanged.wait(lock, [] { return g_nWaiting == 0 && g_nStarting == 0; });
}
