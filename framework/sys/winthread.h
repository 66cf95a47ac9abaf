#pragma once
// CWinThread and AfxBeginThread: the framework's threads over POSIX threads.
//
// Lifetime. A thread object is shared: the running thread holds one reference until it
// has ended, and AfxBeginThread hands the caller one more, which the caller gives back
// with Release(). The object is destroyed when the last reference goes, so it stays valid
// for as long as anyone may still wait on it, and a thread class whose creator keeps no
// reference deletes itself when its thread ends. The operating-system thread of a thread
// started by CreateThread or AfxBeginThread is reaped with the object (joined, or detached
// when the thread drops the last reference itself), so finished threads never pile up. An
// object may also name a run on a thread that something else owns (zem::ThreadPark, in
// threadpark.h): Join, HasEnded and GetExitCode are then about that run alone.
//
// Failure. A thread that cannot be created is reported by a null result (AfxBeginThread)
// or FALSE (CreateThread); nothing is thrown. No exception leaves a thread's entry point:
// one that escapes the thread's code ends the thread with exit code 0xFFFFFFFF.

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

#include "framework/core/object.h"
#include "framework/core/types.h"

using AFX_THREADPROC = UINT (*)(LPVOID);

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
    // An object whose run is pfnThreadProc(pParam) rather than the class's InitInstance and
    // Run (AfxBeginThread makes these).
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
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

    // Blocks until the object's run has ended and the thread that ran it is done with the
    // object (a thread of the object's own has then ended too); returns at once when it
    // already has, or when the caller is the run itself. Any number of threads may wait at
    // the same time.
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
    // For a class that runs objects on threads it owns. MarkStarted makes the object one
    // that Join waits for (FALSE, changing nothing, when it was started already); then
    // exactly one of RunHere, which runs the object's code on the calling thread as
    // CreateThread's thread would, or EndUnrun, which ends it with exit code 0xFFFFFFFF
    // after pfnInstead(the procedure's parameter) has run on the calling thread as the
    // object. Either marks the object ended as its last act on it.
    BOOL MarkStarted();
    void RunHere();
    void EndUnrun(void (*pfnInstead)(LPVOID));
    // Called by Join about every tenth of a second while it waits, for a class whose run
    // the system may lose with its thread: it ends such a run (EndUnrun). By default no run
    // is lost.
    virtual void EndIfLost();

    // The exit code the message loop was told to end with.
    int m_nQuitCode = 0;

private:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    static void* ThreadEntry(void* pThread);
    void MarkEnded(DWORD exitCode);

    // The members are in an order that leaves no padding: a server holds one object, or
    // two, for every connection.
    std::atomic<int> m_refs{0};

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
