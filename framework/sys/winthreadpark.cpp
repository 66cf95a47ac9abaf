// zem::ThreadPark (winthread.h), written on CWinThread alone, so that every backend of the
// threads has it.
#include <algorithm>
#include <exception>

#include "framework/core/initfailure.h"
#include "framework/sys/winthread.h"

namespace zem {

// A park's thread: its object runs the handed objects one after another. It costs a
// connection-serving server one object per connection, so it holds little of its own: the
// park rides in the object's parameter, which a thread class does not use, and a parked
// thread waits on the object's own condition variable with the park's lock (a park's
// thread is never started suspended and gets no messages, so nothing else waits on it).
class ThreadPark::Worker : public CWinThread {
public:
    Worker(ThreadPark* park, CWinThread* job) : m_job(job) { m_pThreadParams = park; }
    ThreadPark* Park() const { return static_cast<ThreadPark*>(m_pThreadParams); }
    BOOL InitInstance() override { return TRUE; }
    int Run() override;
    void Wake() { m_cv.notify_one(); }

    // The object to run next; null while the thread is parked, or set aside for an object
    // started suspended, and nobody has handed it one.
    CWinThread* m_job;
};

int ThreadPark::Worker::Run() {
    ThreadPark* const park = Park();
    CWinThread* job = m_job;
    std::unique_lock lock(park->m_mutex, std::defer_lock);
    for (;;) {
        job->RunOnThread();
        job->Release();
        lock.lock();
        job = nullptr;
        if (!park->m_bDraining && park->m_parked.size() < park->m_nMaxParked) {
            m_job = nullptr;
            park->m_parked.push_back(this);
            // The idle time is read again on every wake, as SetIdleTime wakes every parked
            // thread. A thread taken off the parked list without an object has been set
            // aside for one started suspended: neither the idle time nor a drain ends it
            // then, and it waits for the object's ResumeThread.
            const auto parkedAt = std::chrono::steady_clock::now();
            bool setAside = false;
            while (m_job == nullptr) {
                if (setAside) {
                    m_cv.wait(lock);
                } else if (park->m_bDraining ||
                           m_cv.wait_until(lock, parkedAt + park->m_idleTime) == std::cv_status::timeout) {
                    if (m_job != nullptr) {
                        break;
                    }
                    const auto place = std::find(park->m_parked.begin(), park->m_parked.end(), this);
                    if (place != park->m_parked.end()) {
                        park->m_parked.erase(place);
                        break;
                    }
                    setAside = true;
                }
            }
            job = m_job;
        }
        if (job == nullptr) {
            break;
        }
        lock.unlock();
    }
    park->m_left.push_back(this);
    if (--park->m_nLive == 0) {
        park->m_allLeft.notify_all();
    }
    return 0;
}

ThreadPark::ThreadPark(std::size_t nMaxParked, std::chrono::milliseconds idleTime)
    : m_nMaxParked(nMaxParked), m_idleTime(idleTime) {
    m_parked.reserve(nMaxParked);
}

ThreadPark::~ThreadPark() {
    Drain();
}

// One at a time, so that m_left keeps its room (see BeginThread).
void ThreadPark::ReapLeft() {
    for (;;) {
        CWinThread* thread = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_left.empty()) {
                return;
            }
            thread = m_left.back();
            m_left.pop_back();
        }
        thread->Join();
        thread->Release();
    }
}

CWinThread* ThreadPark::BeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, DWORD dwCreateFlags) {
    if (pfnThreadProc == nullptr) {
        return nullptr;
    }
    CWinThread* job = nullptr;
    try {
        job = new CWinThread();
    } catch (const std::exception&) {
        return nullptr;
    }
    job->m_pfnThreadProc = pfnThreadProc;
    job->m_pThreadParams = pParam;
    job->m_started = true;
    job->m_ended = false;
    job->m_resumed = (dwCreateFlags & CREATE_SUSPENDED) == 0;
    // The caller's reference and the run's, which the thread gives back once it has run it.
    job->AddRef();
    job->AddRef();
    {
        std::unique_lock lock(m_mutex);
        // Threads that ended by themselves are joined here, rarely: the test is made under
        // the lock taken anyway.
        if (!m_left.empty()) {
            lock.unlock();
            ReapLeft();
            lock.lock();
        }
        if (!m_parked.empty()) {
            if (ThreadCreationRefused(CWinThread::RunningThreadCount())) {
                delete job;
                return nullptr;
            }
            Worker* parked = m_parked.back();
            m_parked.pop_back();
            if (!job->m_resumed) {
                job->m_pReservedWorker = parked;
                return job;
            }
            WakeWith(parked, job, lock);
            return job;
        }
        // Room on m_left for every thread that can still leave, made here where a failure
        // can still be reported: a leaving thread cannot report one.
        const std::size_t room = m_left.size() + m_nLive + 1;
        if (m_left.capacity() < room) {
            try {
                m_left.reserve(std::max(room, 2 * m_left.capacity()));
            } catch (const std::exception&) {
                delete job;
                return nullptr;
            }
        }
        ++m_nLive;
    }
    Worker* worker = nullptr;
    try {
        worker = new Worker(this, job);
    } catch (const std::exception&) {
    }
    // The park's reference to the new thread's object, given back when it is reaped.
    if (worker != nullptr) {
        worker->AddRef();
    }
    if (worker == nullptr || !worker->CreateThread()) {
        {
            std::lock_guard lock(m_mutex);
            if (--m_nLive == 0) {
                m_allLeft.notify_all();
            }
        }
        if (worker != nullptr) {
            worker->Release();
        }
        delete job;
        return nullptr;
    }
    return job;
}

// Woken after the lock is given back, or the thread would wake only to wait for the lock;
// the reference keeps the thread's object for the wake should the thread run the object,
// end and be reaped meanwhile.
void ThreadPark::WakeWith(Worker* worker, CWinThread* job, std::unique_lock<std::mutex>& lock) {
    worker->m_job = job;
    worker->AddRef();
    lock.unlock();
    worker->Wake();
    worker->Release();
}

void ThreadPark::HandOver(CWinThread* pWorker, CWinThread* job) {
    auto* worker = static_cast<Worker*>(pWorker);
    std::unique_lock lock(worker->Park()->m_mutex);
    WakeWith(worker, job, lock);
}

void ThreadPark::BeginDrain() {
    std::lock_guard lock(m_mutex);
    m_bDraining = true;
    for (Worker* worker : m_parked) {
        worker->Wake();
    }
}

void ThreadPark::Drain() {
    BeginDrain();
    {
        std::unique_lock lock(m_mutex);
        m_allLeft.wait(lock, [this] { return m_nLive == 0; });
        m_bDraining = false;
    }
    ReapLeft();
}

void ThreadPark::SetIdleTime(std::chrono::milliseconds idleTime) {
    std::lock_guard lock(m_mutex);
    m_idleTime = idleTime;
    for (Worker* worker : m_parked) {
        worker->Wake();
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

}  // namespace zem
