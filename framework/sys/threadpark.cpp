// zem::ThreadPark (threadpark.h), written on CWinThread and POSIX threads, which both
// platforms' toolchains have; the stacks are the backend's (threadstack_private.h).
#include "framework/sys/threadpark.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "framework/core/initfailure.h"
#include "framework/sys/threadcount_private.h"
#include "framework/sys/threadstack_private.h"

namespace zem {

namespace {

// Sanitizers make frames much larger; the threads' own needs stay the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerStackFactor = 8;
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif
constexpr std::size_t kStackSize = std::size_t{kDefaultThreadStackSize} * kSanitizerStackFactor;

}  // namespace

// The object naming one procedure's run on a park's thread.
class ThreadPark::Job : public CWinThread {
public:
    Job(AFX_THREADPROC pfnThreadProc, LPVOID pParam, NeverRunProc pfnNeverRun)
        : CWinThread(pfnThreadProc, pParam), m_pfnNeverRun(pfnNeverRun) {
        MarkStarted();
    }
    void RunOnWorker() { RunHere(); }
    void EndBeforeRun() { EndUnrun(m_pfnNeverRun); }

    // The thread reserved for the job, from Prepare until Run hands the job to it.
    Worker* m_pReservedFor = nullptr;

private:
    NeverRunProc m_pfnNeverRun;
};

// One of the park's threads. Every field but the thread's handle is the park's, guarded by
// its lock; the handle is written once, under the lock, before the thread can leave.
class ThreadPark::Worker {
public:
    enum class State { running, parked, reserved, leaving };

    Worker(ThreadPark& park, void* pStack) : m_park(park), m_pStack(pStack) {}
    static void* Entry(void* pWorker) {
        auto* worker = static_cast<Worker*>(pWorker);
        worker->m_park.WorkerLoop(*worker);
        return nullptr;
    }

    ThreadPark& m_park;
    void* const m_pStack;
    State m_state = State::reserved;
    // The job Run handed over and the thread has not yet taken.
    Job* m_pJob = nullptr;
    // Whether the thread left after parking for the idle time (its stack may then go back).
    bool m_bLeftIdle = false;
    std::condition_variable m_wake;
    std::uintptr_t m_handle = 0;
};

ThreadPark::ThreadPark(std::size_t nMaxParked, std::chrono::milliseconds idleTime)
    : m_nMaxParked(nMaxParked), m_idleTime(idleTime) {
    m_parked.reserve(nMaxParked);
}

ThreadPark::~ThreadPark() {
    Drain();
    for (const Stack& stack : m_stacks) {
        UnmapThreadStack(stack.pBase, kStackSize);
    }
}

void ThreadPark::GiveBack(const std::vector<void*>& stacks) {
    for (void* pBase : stacks) {
        UnmapThreadStack(pBase, kStackSize);
    }
}

void ThreadPark::WorkerLoop(Worker& worker) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        worker.m_wake.wait(lock, [&worker] { return worker.m_pJob != nullptr; });
        Job* const job = std::exchange(worker.m_pJob, nullptr);
        worker.m_state = Worker::State::running;
        lock.unlock();
        const bool endsEarly = WorkerEndsEarly(RunningThreadCounter().load());
        if (endsEarly) {
            job->EndBeforeRun();
        } else {
            job->RunOnWorker();
        }
        job->Release();
        lock.lock();
        if (endsEarly || m_bDraining || m_parked.size() >= m_nMaxParked) {
            break;
        }
        worker.m_state = Worker::State::parked;
        m_parked.push_back(&worker);
        // The idle time is read again on every wake, as SetIdleTime wakes every parked thread.
        const auto parkedAt = std::chrono::steady_clock::now();
        while (worker.m_state == Worker::State::parked && !m_bDraining) {
            if (worker.m_wake.wait_until(lock, parkedAt + m_idleTime) == std::cv_status::timeout &&
                worker.m_state == Worker::State::parked) {
                worker.m_bLeftIdle = true;
                break;
            }
        }
        if (worker.m_state == Worker::State::parked) {
            std::erase(m_parked, &worker);
            break;
        }
    }
    Leave(worker);
}

void ThreadPark::Leave(Worker& worker) {
    worker.m_state = Worker::State::leaving;
    m_left.push_back(&worker);
    RunningThreadCounter().fetch_sub(1);
    if (--m_nLive == 0) {
        m_allLeft.notify_all();
    }
}

std::vector<void*> ThreadPark::ReapLeft(bool bGiveBackIdle) {
    std::vector<void*> unneeded;
    for (;;) {
        Worker* worker = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_left.empty()) {
                break;
            }
            worker = m_left.back();
            m_left.pop_back();
        }
        ::pthread_join(static_cast<pthread_t>(worker->m_handle), nullptr);
        if (worker->m_pStack != nullptr) {
            if (bGiveBackIdle && worker->m_bLeftIdle) {
                unneeded.push_back(worker->m_pStack);
            } else {
                std::lock_guard lock(m_mutex);
                // Room was made when the thread began.
                m_stacks.push_back(Stack{worker->m_pStack, std::chrono::steady_clock::now()});
            }
        }
        delete worker;
    }
    return unneeded;
}

bool ThreadPark::StartWorker(Worker& worker) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    UseThreadStack(&attr, worker.m_pStack, kStackSize);
    pthread_t thread;
    const int rc = ::pthread_create(&thread, &attr, &Worker::Entry, &worker);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    worker.m_handle = static_cast<std::uintptr_t>(thread);
    return true;
}

CWinThread* ThreadPark::Prepare(AFX_THREADPROC pfnThreadProc, LPVOID pParam, NeverRunProc pfnNeverRun) {
    if (pfnThreadProc == nullptr) {
        return nullptr;
    }
    Job* job = nullptr;
    try {
        job = new Job(pfnThreadProc, pParam, pfnNeverRun);
    } catch (const std::exception&) {
        return nullptr;
    }
    // The caller's reference and the run's, which the thread gives back once it has run it.
    job->AddRef();
    job->AddRef();
    std::unique_lock lock(m_mutex);
    // Threads that ended by themselves are joined here, rarely: the test is made under the
    // lock taken anyway. The stacks of threads that ended by the idle time, and stacks that
    // no thread took within the idle time, go back now, never on a drain's path.
    std::vector<void*> unneeded;
    if (!m_left.empty()) {
        lock.unlock();
        unneeded = ReapLeft(true);
        lock.lock();
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_stacks, [&](const Stack& stack) {
        const bool give = now - stack.keptSince >= m_idleTime;
        if (give) {
            unneeded.push_back(stack.pBase);
        }
        return give;
    });
    if (ThreadCreationRefused(RunningThreadCounter().load())) {
        lock.unlock();
        GiveBack(unneeded);
        delete job;
        return nullptr;
    }
    if (!m_parked.empty()) {
        Worker* parked = m_parked.back();
        m_parked.pop_back();
        parked->m_state = Worker::State::reserved;
        job->m_pReservedFor = parked;
        lock.unlock();
        GiveBack(unneeded);
        return job;
    }
    void* pStack = nullptr;
    try {
        const std::size_t room = m_left.size() + m_nLive + 1;
        if (m_left.capacity() < room) {
            m_left.reserve(std::max(room, 2 * m_left.capacity()));
        }
        if (m_stacks.capacity() < m_stacks.size() + room) {
            m_stacks.reserve(std::max(m_stacks.size() + room, 2 * m_stacks.capacity()));
        }
    } catch (const std::exception&) {
        lock.unlock();
        GiveBack(unneeded);
        delete job;
        return nullptr;
    }
    if (!m_stacks.empty()) {
        pStack = m_stacks.back().pBase;
        m_stacks.pop_back();
    }
    ++m_nLive;
    lock.unlock();
    GiveBack(unneeded);
    if (pStack == nullptr) {
        pStack = MapThreadStack(kStackSize);
    }
    Worker* worker = nullptr;
    try {
        worker = new Worker(*this, pStack);
    } catch (const std::exception&) {
    }
    RunningThreadCounter().fetch_add(1);
    if (worker == nullptr || !StartWorker(*worker)) {
        RunningThreadCounter().fetch_sub(1);
        std::lock_guard failedLock(m_mutex);
        if (pStack != nullptr) {
            m_stacks.push_back(Stack{pStack, now});
        }
        if (--m_nLive == 0) {
            m_allLeft.notify_all();
        }
        delete worker;
        delete job;
        return nullptr;
    }
    job->m_pReservedFor = worker;
    return job;
}

// Handed over under the lock: once it is released the thread may run the job, leave and
// be joined and deleted by another thread's Prepare.
void ThreadPark::Run(CWinThread* pPrepared) {
    auto* job = static_cast<Job*>(pPrepared);
    Worker* const worker = std::exchange(job->m_pReservedFor, nullptr);
    std::lock_guard lock(m_mutex);
    worker->m_pJob = job;
    worker->m_wake.notify_one();
}

void ThreadPark::BeginDrain() {
    std::lock_guard lock(m_mutex);
    m_bDraining = true;
    for (Worker* worker : m_parked) {
        worker->m_wake.notify_one();
    }
}

void ThreadPark::Drain() {
    BeginDrain();
    {
        std::unique_lock lock(m_mutex);
        m_allLeft.wait(lock, [this] { return m_nLive == 0; });
        m_bDraining = false;
    }
    // Every stack stays with the park.
    ReapLeft(false);
}

void ThreadPark::SetIdleTime(std::chrono::milliseconds idleTime) {
    std::lock_guard lock(m_mutex);
    m_idleTime = idleTime;
    for (Worker* worker : m_parked) {
        worker->m_wake.notify_one();
    }
}

std::size_t ThreadPark::ParkedCount() const {
    std::lock_guard lock(m_mutex);
    return m_parked.size();
}

std::size_t ThreadPark::ThreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_nLive + m_left.size();
}

bool ThreadPark::KeepsStacks() {
    return CallerStacksSupported();
}

std::size_t ThreadPark::KeptStackCount() const {
    std::lock_guard lock(m_mutex);
    return m_stacks.size();
}

}  // namespace zem
