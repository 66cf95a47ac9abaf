#pragma once
// CWinThread and AfxBeginThread: the framework's threads over POSIX threads.
//
// Lifetime. A thread object is shared: the running thread holds one reference until it
// has ended, and AfxBeginThread hands the caller one more, which the caller gives back
// with Release(). The object is destroyed when the last reference goes, so it stays valid
// for as long as anyone may still wait on it, and a thread class whose creator keeps no
// reference deletes itself when its thread ends. The operating-system thread of a thread
// started by CreateThread or AfxBeginThread is reaped with the object (joined, or detached
// when the thread drops the last reference itself), so finished threads never pile up. A
// thread object started by a zem::ThreadPark runs on one of the park's threads instead:
// its Join waits for its procedure to return, and the park reaps its threads (see below).
//
// Failure. A thread that cannot be created is reported by a null result (AfxBeginThread)
// or FALSE (CreateThread); nothing is thrown. No exception leaves a thread's entry point:
// one that escapes the thread's code ends the thread with exit code 0xFFFFFFFF.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/core/object.h"
#include "framework/core/types.h"

using AFX_THREADPROC = UINT (*)(LPVOID);

namespace zem {
class ThreadPark;
}

#ifndef ZEM_PLATFORM_API
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr UINT WM_QUIT = 0x0012;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
#endif

// Worker threads get this stack when the caller asks for the default (0): enough for the
// system's threads, which hold a few kilobytes each, and small enough for ten thousand of
// them.
inline constexpr UINT kDefaultThreadStackSize = 256 * 1024;

class CWinThread : public CObject {
public:
    // A thread class's object; the thread starts with CreateThread.
    CWinThread();
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCWinThread;

    // Starts the thread: InitInstance, then Run when it returned TRUE (else ExitInstance);
    // the result of Run (or ExitInstance) is the exit code. FALSE when no thread could be
    // started. A CREATE_SUSPENDED thread waits for ResumeThread before it begins.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    // Lets a suspended thread begin.
    void ResumeThread();

    virtual BOOL InitInstance();
    // The message loop: waits for posted messages and ends on WM_QUIT, then returns
    // ExitInstance().
    virtual int Run();
    // Returns the exit code of the message loop (the WM_QUIT's wParam), 0 by default.
    virtual int ExitInstance();

    // Queues a message for the thread's loop; FALSE once the thread has ended.
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Blocks until the thread has ended; returns at once when it already has, or when the
    // caller is the thread itself. Any number of threads may wait at the same time.
    void Join();
    // True once the thread has ended (or never started).
    bool HasEnded() const;
    // The exit code, valid once HasEnded().
    DWORD GetExitCode() const;

    // Reference counting (see the header comment).
    void AddRef();
    void Release();

    // The threads the framework started (CreateThread, AfxBeginThread, a park's) that are
    // still running, parked ones included: a thread stops counting once it is done with its
    // object, just before it ends, so a joined thread never counts. The thread-failure
    // switch (initfailure.h) compares this count with its limit.
    static int RunningThreadCount();

protected:
    // The exit code the message loop was told to end with.
    int m_nQuitCode = 0;

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
    friend struct ThreadLaunch;
    friend class zem::ThreadPark;
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    // Runs the thread's code on the calling thread, which the object names meanwhile
    // (AfxGetThread), and marks the object ended; the caller then gives back the run's
    // reference.
    void RunOnThread();

    // The members are in an order that leaves no padding: a server holds one object, or
    // two, for every connection.
    std::atomic<int> m_refs{0};

    // A park's thread set aside for this object, started suspended: ResumeThread hands the
    // object over to it (see zem::ThreadPark).
    CWinThread* m_pReservedWorker = nullptr;

    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // A list, as it allocates nothing while empty: most threads never get a message.
    std::list<Message> m_queue;
    bool m_started = false;
    bool m_resumed = true;
    bool m_ended = true;
    bool m_joinable = false;
    DWORD m_exitCode = 0;

    std::mutex m_joinMutex;
    std::uintptr_t m_osThread = 0;
};

// Starts pfnThreadProc(pParam) on a new thread. nStackSize 0 means the default above.
// Returns the thread's object holding one reference for the caller (Release it when done),
// or nullptr when the thread could not be started.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// Creates an object of the thread class pThreadClass by its default constructor and starts
// it. The result holds no reference for the caller: the object deletes itself when its
// thread ends. nullptr when the class cannot be created or the thread not started.
CWinThread* AfxBeginThread(const CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// The object of the calling thread, or nullptr for a thread the framework did not start.
// On a park's thread it is the object whose procedure runs there now.
CWinThread* AfxGetThread();

// Ends the calling thread's message loop with nExitCode.
void AfxPostQuitMessage(int nExitCode);

namespace zem {

// Threads that are used again: a thread object started here gets a thread of its own for
// the whole run of its procedure, as with AfxBeginThread, but once the procedure returns,
// its thread parks and runs the next object started here instead of ending, which saves
// the system's thread creation and exit. For servers that start a thread for every one of
// many short tasks.
//
// An object's Join, HasEnded and GetExitCode are about its procedure. AfxGetThread on the
// thread gives the object, and nothing of one object's run is seen by the next one's
// through it. At most nMaxParked threads park at a time; a thread parked for idleTime ends.
// Drain ends every parked thread and returns once every thread of the park has ended,
// those still running a procedure included (it waits for those procedures), so that
// afterwards the process has none of the park's threads. The park may be used again
// after a Drain; the destructor drains. BeginThread and Drain may be called from any
// thread except the park's own, and not at the same time as each other.
class ThreadPark {
public:
    ThreadPark(std::size_t nMaxParked, std::chrono::milliseconds idleTime);
    ~ThreadPark();
    ThreadPark(const ThreadPark&) = delete;
    ThreadPark& operator=(const ThreadPark&) = delete;

    // Starts pfnThreadProc(pParam) on a parked thread, or on a new one when none is
    // parked, as AfxBeginThread does (CREATE_SUSPENDED included): the object holding one
    // reference for the caller, or nullptr when no thread could be had; the
    // thread-failure switch (initfailure.h) refuses a parked thread as a new one. A
    // parked thread is set aside for an object started suspended and woken once, by
    // ResumeThread; such an object must be resumed before the park drains.
    CWinThread* BeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, DWORD dwCreateFlags = 0);
    // From now until the next Drain has returned, a thread whose object returns ends
    // instead of parking, and the parked ones end: a caller about to end many objects at
    // once calls it first, so that their threads do not park only to be woken again.
    // Callable at any time.
    void BeginDrain();
    void Drain();

    // How long a thread parks before it ends, counted from when it parked, for the threads
    // parked now as well.
    void SetIdleTime(std::chrono::milliseconds idleTime);

    // Threads parked now, and threads of the park not yet reaped (parked, running, or
    // ended by themselves but not yet joined).
    std::size_t ParkedCount() const;
    std::size_t ThreadCount() const;

private:
    friend class ::CWinThread;
    class Worker;
    void ReapLeft();
    // Gives job, started suspended and now resumed, to the thread set aside for it.
    static void HandOver(CWinThread* pWorker, CWinThread* job);
    static void WakeWith(Worker* worker, CWinThread* job, std::unique_lock<std::mutex>& lock);

    const std::size_t m_nMaxParked;
    std::chrono::milliseconds m_idleTime;
    mutable std::mutex m_mutex;
    std::condition_variable m_allLeft;
    std::vector<Worker*> m_parked;
    // Threads that have begun and not yet left their loop.
    std::size_t m_nLive = 0;
    // Threads that have left (or are leaving) their loop, for a join; each with the park's
    // reference.
    std::vector<CWinThread*> m_left;
    bool m_bDraining = false;
};

}  // namespace zem
