/*
 * Runs a CWinThread's code on a POSIX thread and tracks that run from start to end. CreateThread
 * starts ThreadEntry, which waits until the object is resumed, then goes through RunHere to
 * MarkEnded, where the exit code is stored and waiters are woken. m_mutex guards the run's state
 * and the message queue, with m_cv serving resume, messages and Join alike; m_joinMutex guards the
 * system thread's handle. An object has one run: nothing here clears m_started once it is set.
 */
#include "framework/sys/winthread.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

#include "framework/core/initfailure.h"
#include "framework/sys/threadcount_private.h"

namespace {

// Set only while an object's code runs on this thread; Join compares it with its own object to
// recognise a call from within the run.
thread_local CWinThread* t_currentThread = nullptr;

// Sanitizers make frames much larger; the threads' own needs stay the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerStackFactor = 8;
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

constexpr DWORD kExitCodeOnException = 0xFFFFFFFFu;

// How often Join asks whether the run it waits for was lost (EndIfLost).
constexpr auto kLostRunCheck = std::chrono::milliseconds(100);

// Threads started here or by a park that have not finished yet, for the thread-failure
// test hook.
std::atomic<int> g_runningThreads{0};

}  // namespace

std::atomic<int>& zem::RunningThreadCounter() {
    return g_runningThreads;
}

const CRuntimeClass CWinThread::classCWinThread{"CWinThread", &CObject::classCObject, nullptr};

void* CWinThread::ThreadEntry(void* pThread) {
    auto* thread = static_cast<CWinThread*>(pThread);
    {
        std::unique_lock lock(thread->m_mutex);
        thread->m_cv.wait(lock, [thread] { return thread->m_resumed; });
    }
    thread->RunHere();
    // Counted out before Release, which must come last because it may destroy the object.
    g_runningThreads.fetch_sub(1);
    thread->Release();
    return nullptr;
}

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
    std::lock_guard lock(m_joinMutex);
    if (m_joinable) {
        // The running thread can drop the last reference itself, and a thread cannot join itself,
        // so it detaches; any other thread joins.
        if (::pthread_equal(::pthread_self(), static_cast<pthread_t>(m_osThread))) {
            ::pthread_detach(static_cast<pthread_t>(m_osThread));
        } else {
            ::pthread_join(static_cast<pthread_t>(m_osThread), nullptr);
        }
        m_joinable = false;
    }
}

const CRuntimeClass* CWinThread::GetRuntimeClass() const {
    return &classCWinThread;
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES /*lpSecurityAttrs*/) {
    {
        std::lock_guard lock(m_mutex);
        if (m_started) {
            return FALSE;
        }
        m_started = true;
        m_ended = false;
        m_resumed = (dwCreateFlags & CREATE_SUSPENDED) == 0;
    }
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    // A request of 0 gives 256 * 1024 = 262144 bytes, or 2097152 with the sanitizers' factor of 8.
    const std::size_t stack = (nStackSize == 0 ? kDefaultThreadStackSize : nStackSize) * kSanitizerStackFactor;
    ::pthread_attr_setstacksize(&attr, stack);
    // The running thread's own reference; it gives it back as its last act.
    AddRef();
    // Held across pthread_create: a thread that ends at once, or anyone joining or destroying the
    // object, must wait until m_osThread and m_joinable are set.
    std::lock_guard joinLock(m_joinMutex);
    pthread_t handle;
    // Counted before the thread exists, so that its own decrement cannot come first; a failed
    // start takes it back below.
    const int running = g_runningThreads.fetch_add(1);
    const int rc =
        zem::ThreadCreationRefused(running) ? EAGAIN : ::pthread_create(&handle, &attr, &CWinThread::ThreadEntry, this);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        g_runningThreads.fetch_sub(1);
        {
            // Marked ended so that a later Join returns at once. m_started stays set, so a second
            // CreateThread on this object gives FALSE.
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_exitCode = kExitCodeOnException;
        }
        // A bare decrement rather than Release, which could delete the object under the caller.
        // From the procedure form of AfxBeginThread the count goes 1, 2, back to 1 here, and 0 in
        // that function's own Release.
        m_refs.fetch_sub(1);
        return FALSE;
    }
    m_osThread = static_cast<std::uintptr_t>(handle);
    m_joinable = true;
    return TRUE;
}

// Notified under the lock: once it is released, a thread that holds the last reference
// may end and destroy the object.
void CWinThread::ResumeThread() {
    std::lock_guard lock(m_mutex);
    m_resumed = true;
    m_cv.notify_all();
}

// Takes no reference and leaves m_resumed alone; keeping the object alive until the run is marked
// ended is up to the class that owns the thread.
BOOL CWinThread::MarkStarted() {
    std::lock_guard lock(m_mutex);
    if (m_started) {
        return FALSE;
    }
    m_started = true;
    m_ended = false;
    return TRUE;
}

void CWinThread::RunHere() {
    // A park's thread runs one object after another, each on its own run.
    CWinThread* const previous = t_currentThread;
    t_currentThread = this;
    DWORD exitCode = kExitCodeOnException;
    try {
        if (m_pfnThreadProc != nullptr) {
            exitCode = m_pfnThreadProc(m_pThreadParams);
        } else if (InitInstance()) {
            exitCode = static_cast<DWORD>(Run());
        } else {
            exitCode = static_cast<DWORD>(ExitInstance());
        }
    } catch (...) {
        exitCode = kExitCodeOnException;
    }
    // Restored before MarkEnded, since a waiter may let the object go as soon as it sees the end.
    t_currentThread = previous;
    MarkEnded(exitCode);
}

// May run on a thread that is waiting in Join, by way of EndIfLost, so that thread's own current
// object is put back afterwards.
void CWinThread::EndUnrun(void (*pfnInstead)(LPVOID)) {
    if (pfnInstead != nullptr) {
        CWinThread* const previous = t_currentThread;
        t_currentThread = this;
        pfnInstead(m_pThreadParams);
        t_currentThread = previous;
    }
    MarkEnded(kExitCodeOnException);
}

void CWinThread::MarkEnded(DWORD exitCode) {
    // The exit code and m_ended change under one lock, so whoever sees the end also sees its code.
    // Notifying under that lock keeps the object alive through the call.
    std::lock_guard lock(m_mutex);
    m_exitCode = exitCode;
    m_ended = true;
    m_queue.clear();
    m_cv.notify_all();
}

void CWinThread::EndIfLost() {}

// FALSE sends RunHere straight to ExitInstance, so a class that wants the message loop must
// override this to return TRUE.
BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::Run() {
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_queue.empty(); });
        // Messages other than WM_QUIT are taken off and dropped. The lock lasts one pass, so
        // ExitInstance is called without it.
        const Message msg = m_queue.front();
        m_queue.pop_front();
        if (msg.message == WM_QUIT) {
            m_nQuitCode = static_cast<int>(msg.wParam);
            break;
        }
    }
    return ExitInstance();
}

int CWinThread::ExitInstance() {
    return m_nQuitCode;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(m_mutex);
    // A suspended thread counts as started, so messages posted before ResumeThread wait in the
    // queue for its loop.
    if (!m_started || m_ended) {
        return FALSE;
    }
    m_queue.push_back(Message{message, wParam, lParam});
    // Joiners wait on the same condition variable, so waking just one waiter could miss the loop.
    m_cv.notify_all();
    return TRUE;
}

void CWinThread::Join() {
    if (t_currentThread == this) {
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        while (!m_cv.wait_for(lock, kLostRunCheck, [this] { return m_ended; })) {
            // EndIfLost may end the run through MarkEnded, which takes this same mutex; holding it
            // here would deadlock.
            lock.unlock();
            EndIfLost();
            lock.lock();
        }
    }
    // The run has ended; a thread of the object's own is a moment from its end, and is
    // reaped here so that it is gone when Join returns.
    std::lock_guard joinLock(m_joinMutex);
    // Of several joiners, the first to get m_joinMutex reaps the thread; the others find
    // m_joinable cleared and return.
    if (m_joinable) {
        ::pthread_join(static_cast<pthread_t>(m_osThread), nullptr);
        m_joinable = false;
    }
}

bool CWinThread::HasEnded() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

DWORD CWinThread::GetExitCode() const {
    std::lock_guard lock(m_mutex);
    return m_exitCode;
}

void CWinThread::AddRef() {
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CWinThread::Release() {
    // Acquire-release ordering makes what other holders wrote before their Release visible to the
    // thread that deletes.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int /*nPriority*/, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (pfnThreadProc == nullptr) {
        return nullptr;
    }
    CWinThread* thread = nullptr;
    try {
        thread = new CWinThread(pfnThreadProc, pParam);
    } catch (const std::exception&) {
        return nullptr;
    }
    // The caller's reference is taken before the start; otherwise a short run could delete the
    // object before it is returned.
    thread->AddRef();
    if (!thread->CreateThread(dwCreateFlags, nStackSize, lpSecurityAttrs)) {
        thread->Release();
        return nullptr;
    }
    return thread;
}

CWinThread* AfxBeginThread(const CRuntimeClass* pThreadClass, int /*nPriority*/, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (pThreadClass == nullptr || !pThreadClass->IsDerivedFrom(&CWinThread::classCWinThread)) {
        return nullptr;
    }
    CObject* object = nullptr;
    try {
        object = pThreadClass->CreateObject();
    } catch (const std::exception&) {
        return nullptr;
    }
    auto* thread = static_cast<CWinThread*>(object);
    if (thread == nullptr) {
        return nullptr;
    }
    // Holds the object while the thread starts; the thread's own reference keeps it after.
    thread->AddRef();
    const BOOL started = thread->CreateThread(dwCreateFlags, nStackSize, lpSecurityAttrs);
    thread->Release();
    // The pointer is good only while the thread's reference, or one taken by someone else, lasts;
    // a thread started suspended keeps its own until it has been resumed and has run.
    return started ? thread : nullptr;
}

int CWinThread::RunningThreadCount() {
    return g_runningThreads.load();
}

CWinThread* AfxGetThread() {
    return t_currentThread;
}

void AfxPostQuitMessage(int nExitCode) {
    if (CWinThread* thread = t_currentThread) {
        // With nExitCode 3, Run stores 3 in m_nQuitCode, ExitInstance returns it by default, and
        // RunHere makes it the exit code. On a thread with no current object nothing happens.
        thread->PostThreadMessage(WM_QUIT, static_cast<WPARAM>(nExitCode), 0);
    }
}
