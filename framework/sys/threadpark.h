#pragma once
// zem::ThreadPark: threads that are used again, for servers that run a procedure for every
// one of many short tasks.
//
// A procedure started here runs on a thread of its own for the whole of its run, as with
// AfxBeginThread, and is named by a CWinThread object: its Join, HasEnded and GetExitCode
// are about the procedure, and AfxGetThread on the thread gives the object while the
// procedure runs. Once the procedure has returned, its thread parks and is given the next
// procedure instead of ending, which saves the system's thread creation and exit.
//
// A start takes two steps. Prepare reserves a thread (a parked one, else a new one, which
// starts and waits) and gives the object; Run lets that thread run the procedure. Between
// the two the caller records the object wherever others must find it, without holding
// anything across a thread's creation; a failure is reported by Prepare alone.
//
// Each of the park's threads is in one state at a time:
//   running   it runs a procedure
//   parked    it waits for the next Prepare, and leaves after the idle time
//   reserved  a Prepare has taken it; it waits for the Run that must follow, without a limit
//   leaving   it is on its way out; the park joins it
//
// Stacks. Where the system lets a thread run on a stack the caller provides (Linux), the
// park maps its threads' stacks itself, each with a guard page of its own, and keeps the
// stack of a thread that ends for the next new thread: ending a thread then costs no
// unmapping and no advice to the system. Stacks go back to the system at a Prepare: those
// of threads that ended by the idle time, and those that no thread took for the idle time;
// Drain keeps every stack, so a stop ends its threads without unmapping. Elsewhere
// (Windows) the system makes the stacks.
//
// Drain ends every parked thread and returns once every thread of the park has ended,
// those still running a procedure included (it waits for those procedures), so that
// afterwards the process has none of the park's threads. The park may be used again after
// a Drain; the destructor drains and gives every stack back. Prepare, Run and Drain may be
// called from any thread except the park's own threads (Prepare and Run from those too),
// but no Drain while a prepared object has not been run.
//
// A thread the system ends where it stands (Wine may, even before the thread's first
// instruction) is found by the waits for its object and by Drain, within a tenth of a
// second: its object ends as one whose thread ended before the procedure (pfnNeverRun runs
// for it, on the thread that found it, unless the procedure had returned), and the park
// counts the thread as gone. Where threads end only by returning (POSIX), none is lost.
//
// The thread-failure switches (initfailure.h) apply: ZEMSERVER_FAIL_THREAD refuses
// Prepare, parked thread or new; ZEMSERVER_FAIL_WORKER ends a thread that Run gave a
// procedure before the procedure begins, as a thread the system ends early would;
// ZEMSERVER_LOSE_WORKER ends such a thread where it stands, where the system can.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "framework/sys/winthread.h"

namespace zem {

class ThreadPark {
public:
    ThreadPark(std::size_t nMaxParked, std::chrono::milliseconds idleTime);
    ~ThreadPark();
    ThreadPark(const ThreadPark&) = delete;
    ThreadPark& operator=(const ThreadPark&) = delete;

    // Called, in place of the procedure, for a prepared object whose thread ended before the
    // procedure began, or was ended where it stood: on that thread, or on the one that found
    // it lost, as the object (AfxGetThread), with the procedure's parameter, before the
    // object counts as ended. It must not block.
    using NeverRunProc = void (*)(LPVOID pParam);

    // Step one: reserves a thread for pfnThreadProc(pParam) and returns the object naming
    // its run, holding one reference for the caller (Release it when done). nullptr when no
    // thread can be had (out of memory, the system's thread limit, the failure switch).
    CWinThread* Prepare(AFX_THREADPROC pfnThreadProc, LPVOID pParam, NeverRunProc pfnNeverRun = nullptr);
    // Step two, exactly once for each object Prepare gave: the reserved thread begins.
    void Run(CWinThread* pPrepared);

    // From now until the next Drain has returned, a thread whose procedure returns ends
    // instead of parking, and the parked ones end: a caller about to end many procedures at
    // once calls it first, so that their threads do not park only to be woken again.
    // Callable at any time.
    void BeginDrain();
    void Drain();

    // How long a thread parks before it ends, counted from when it parked, for the threads
    // parked now as well.
    void SetIdleTime(std::chrono::milliseconds idleTime);

    // Threads parked now; threads of the park not yet joined (in any state); stacks kept for
    // threads to come.
    std::size_t ParkedCount() const;
    std::size_t ThreadCount() const;
    std::size_t KeptStackCount() const;
    // Whether the park maps and keeps its threads' stacks here (see Stacks above).
    static bool KeepsStacks();
    // Whether the system here may end the park's threads where they stand (see above), and
    // ZEMSERVER_LOSE_WORKER ends them so.
    static bool CanLoseThreads();

private:
    class Worker;
    class Job;
    friend void RunParkThread(void* pWorker);
    struct Stack {
        void* pBase;
        std::chrono::steady_clock::time_point keptSince;
    };

    void WorkerLoop(Worker& worker);
    // The caller holds the lock.
    void Leave(Worker& worker);
    // Joins the threads that have left and keeps their stacks, except, with bGiveBackIdle,
    // those of threads that ended by the idle time, which it returns for GiveBack.
    std::vector<void*> ReapLeft(bool bGiveBackIdle);
    static void GiveBack(const std::vector<void*>& stacks);
    bool StartWorker(Worker& worker);
    // Ends the jobs of the threads that the system ended where they stood, and counts those
    // threads as gone.
    void EndLostThreads();

    const std::size_t m_nMaxParked;
    std::chrono::milliseconds m_idleTime;
    mutable std::mutex m_mutex;
    std::condition_variable m_allLeft;
    std::vector<Worker*> m_parked;
    // Threads that have begun and not yet left their loop.
    std::size_t m_nLive = 0;
    // Those of them that the system has started, in no order.
    std::vector<Worker*> m_live;
    // Threads that have left their loop, to be joined; room for every live one is made
    // while a failure can still be reported, since a leaving thread cannot report one.
    std::vector<Worker*> m_left;
    std::vector<Stack> m_stacks;
    bool m_bDraining = false;
};

}  // namespace zem
