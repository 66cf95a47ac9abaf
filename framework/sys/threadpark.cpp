// zem::ThreadPark (threadpark.h), written on CWinThread and the standard library's locks;
// the threads and their stacks are the backend's (threadstack_private.h).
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
// How often a wait for the park's threads looks for threads the system ended where they
// stood (threadstack_private.h): nothing tells of such an end but the thread's own state.
constexpr auto kLostThreadCheck = std::chrono::milliseconds(100);

}  // namespace

// The object naming one procedure's run on a park's thread.
class ThreadPark::Job : public CWinThread {
public:
    Job(ThreadPark& park, AFX_THREADPROC pfnThreadProc, LPVOID pParam, NeverRunProc pfnNeverRun)
        : CWinThread(pfnThreadProc, pParam), m_park(park), m_pfnNeverRun(pfnNeverRun) {
        MarkStarted();
    }
    void RunOnWorker() { RunHere(); }
    void EndBeforeRun() { EndUnrun(m_pfnNeverRun); }

    // The thread reserved for the job, from Prepare until Run hands the job to it.
    Worker* m_pReservedFor = nullptr;

protected:
    void EndIfLost() override { m_park.EndLostThreads(); }

private:
    ThreadPark& m_park;
    NeverRunProc m_pfnNeverRun;
};

// One of the park's threads. Every field but the thread's handle is the park's, guarded by
// its lock; the handle is written once, under the lock, before the thread can leave.
class ThreadPark::Worker {
public:
    // lost: its thread was found ended where it stood, and another thread ends its job.
    enum class State { running, parked, reserved, leaving, lost };

    Worker(ThreadPark& park, void* pStack) : m_park(park), m_pStack(pStack) {}

    ThreadPark& m_park;
    void* const m_pStack;
    State m_state = State::reserved;
    // The job Run handed over and the thread has not yet taken.
    Job* m_pJob = nullptr;
    // The job the thread runs, from when it takes it until it gives its reference back.
    Job* m_pRunning = nullptr;
    // Where the thread stands in m_live.
    std::size_t m_nLiveIndex = 0;
    // Whether the thread left after parking for the idle time (its stack may then go back).
    bool m_bLeftIdle = false;
    std::condition_variable m_wake;
    std::uintptr_t m_handle = 0;
};

void RunParkThread(void* pWorker) {
    auto* worker = static_cast<ThreadPark::Worker*>(pWorker);
    worker->m_park.WorkerLoop(*worker);
}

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
        worker.m_pRunning = job;
        lock.unlock();
        if (WorkerIsLost(RunningThreadCounter().load())) {
            EndParkThreadHere();
        }
        const bool endsEarly = WorkerEndsEarly(RunningThreadCounter().load());
        if (endsEarly) {
            job->EndBeforeRun();
        } else {
            job->RunOnWorker();
        }
        lock.lock();
        // Given back under the lock, so that a thread that finds this one lost never finds
        // a job that is gone.
        worker.m_pRunning = nullptr;
        job->Release();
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
    Worker* const last = m_live.back();
    last->m_nLiveIndex = worker.m_nLiveIndex;
    m_live[worker.m_nLiveIndex] = last;
    m_live.pop_back();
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
        JoinParkThread(worker->m_handle);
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

// The new thread waits for its first job, so it is recorded before it can leave; room
// was made in m_live.
bool ThreadPark::StartWorker(Worker& worker) {
    std::uintptr_t thread = 0;
    if (!StartParkThread(&worker, worker.m_pStack, kStackSize, thread)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    worker.m_handle = thread;
    worker.m_nLiveIndex = m_live.size();
    m_live.push_back(&worker);
    return true;
}

void ThreadPark::EndLostThreads() {
    struct Lost {
        Worker* worker;
        Job* job;
    };
    std::vector<Lost> lost;
    {
        std::lock_guard lock(m_mutex);
        for (Worker* worker : m_live) {
            // A reserved thread without its job yet stays with the Prepare that took it.
            if (worker->m_state == Worker::State::lost ||
                (worker->m_state == Worker::State::reserved && worker->m_pJob == nullptr) ||
                !ParkThreadGone(worker->m_handle)) {
                continue;
            }
            if (worker->m_state == Worker::State::parked) {
                std::erase(m_parked, worker);
            }
            Job* job = worker->m_pJob != nullptr ? std::exchange(worker->m_pJob, nullptr) : worker->m_pRunning;
            worker->m_state = Worker::State::lost;
            lost.push_back(Lost{worker, job});
        }
    }
    if (lost.empty()) {
        return;
    }
    for (const Lost& each : lost) {
        if (each.job != nullptr) {
            if (!each.job->HasEnded()) {
                each.job->EndBeforeRun();
            }
            each.job->Release();
        }
    }
    std::lock_guard lock(m_mutex);
    for (const Lost& each : lost) {
        Leave(*each.worker);
    }
}

CWinThread* ThreadPark::Prepare(AFX_THREADPROC pfnThreadProc, LPVOID pParam, NeverRunProc pfnNeverRun) {
    if (pfnThreadProc == nullptr) {
        return nullptr;
    }
    Job* job = nullptr;
    try {
        job = new Job(*this, pfnThreadProc, pParam, pfnNeverRun);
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
        if (m_live.capacity() < room) {
            m_live.reserve(std::max(room, 2 * m_live.capacity()));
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
        while (!m_allLeft.wait_for(lock, kLostThreadCheck, [this] { return m_nLive == 0; })) {
            lock.unlock();
            EndLostThreads();
            lock.lock();
        }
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

bool ThreadPark::CanLoseThreads() {
    return ParkThreadsCanBeLost();
}

std::size_t ThreadPark::KeptStackCount() const {
    std::lock_guard lock(m_mutex);
    return m_stacks.size();
}

}  // namespace zem
