#include "framework/sys/winthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/core/initfailure.h"
#include "framework/sys/threadpark.h"
#include "tests/support/forkedchild.h"
#include "tests/support/processcounts.h"
#include "tests/support/processlimits.h"
#include "tests/support/waituntil.h"

namespace {

std::atomic<int> g_runs{0};

UINT CountRun(LPVOID pParam) {
    ++g_runs;
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(pParam));
}

UINT Throws(LPVOID) {
    throw std::runtime_error("escaped");
}

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
};

UINT WaitAtGate(LPVOID pParam) {
    static_cast<Gate*>(pParam)->Wait();
    return 7;
}

TEST(WinThreadTest, JoinAfterTheThreadEndedReturnsAtOnceAndTheObjectStaysValid) {
    CWinThread* thread = AfxBeginThread(CountRun, reinterpret_cast<LPVOID>(std::uintptr_t{42}));
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(zemtest::WaitUntil([&] { return thread->HasEnded(); }));
    thread->Join();
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 42u);
    thread->Release();
}

TEST(WinThreadTest, ManyWaitersOnOneThreadAllReturn) {
    Gate gate;
    CWinThread* thread = AfxBeginThread(WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    std::vector<std::thread> waiters;
    std::atomic<int> returned{0};
    for (int i = 0; i < 4; ++i) {
        thread->AddRef();
        waiters.emplace_back([thread, &returned] {
            thread->Join();
            ++returned;
            thread->Release();
        });
    }
    gate.Open();
    for (auto& w : waiters) {
        w.join();
    }
    EXPECT_EQ(returned, 4);
    EXPECT_EQ(thread->GetExitCode(), 7u);
    thread->Release();
}

TEST(WinThreadTest, ASuspendedThreadBeginsOnlyWhenResumed) {
    g_runs = 0;
    CWinThread* thread = AfxBeginThread(CountRun, reinterpret_cast<LPVOID>(std::uintptr_t{5}), THREAD_PRIORITY_NORMAL,
                                        0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(zemtest::WaitUntil([&] { return thread->HasEnded(); }, 100));
    EXPECT_EQ(g_runs, 0);
    thread->ResumeThread();
    thread->Join();
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(thread->GetExitCode(), 5u);
    thread->Release();
}

TEST(WinThreadTest, AnEscapingExceptionEndsOnlyTheThread) {
    CWinThread* thread = AfxBeginThread(Throws, nullptr);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 0xFFFFFFFFu);
    thread->Release();
}

TEST(WinThreadTest, FinishedThreadsDoNotPileUp) {
    const int before = zemtest::CountThreads();
    // Released at once, before or after the thread ends: the object and the system thread
    // must both go away without anyone waiting.
    for (int i = 0; i < 2000; ++i) {
        CWinThread* thread = AfxBeginThread(CountRun, nullptr);
        ASSERT_NE(thread, nullptr);
        thread->Release();
    }
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() <= before; }));
}

// The thread-failure switch: a limit on the threads still running, nothing for any value
// that is no such limit.
TEST(WinThreadTest, TheFailureSwitchRefusesThreadsPastItsLimit) {
    Gate gate;
    CWinThread* running = AfxBeginThread(WaitAtGate, &gate);
    ASSERT_NE(running, nullptr);
    const struct {
        const char* value;
        bool refused;
    } cases[] = {{"0", true}, {"1", true}, {"1000", false}, {"", false}, {"-1", false}, {"2x", false}, {"many", false}};
    for (const auto& c : cases) {
        zem::SetThreadFailureLimit(c.value);
        CWinThread* thread = AfxBeginThread(CountRun, nullptr);
        EXPECT_EQ(thread == nullptr, c.refused) << "ZEMSERVER_FAIL_THREAD=" << c.value;
        if (thread != nullptr) {
            thread->Join();
            thread->Release();
        }
    }
    zem::SetThreadFailureLimit(nullptr);
    gate.Open();
    running->Join();
    running->Release();
}

TEST(WinThreadTest, AFailedStartIsReportedNotThrown) {
    EXPECT_EQ(AfxBeginThread(static_cast<AFX_THREADPROC>(nullptr), nullptr), nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit below leaves";
#else
    if (!zemtest::CanFork()) {
        GTEST_SKIP() << zemtest::kNoFork;
    }
    // A copy whose address space is full cannot map a thread stack.
    zemtest::ForkedChild child([](zemtest::ForkedChild&) {
        if (!zemtest::LimitAddressSpace(64 * 1024)) {
            return 3;
        }
        // A size no earlier thread used, so that no cached stack can serve it.
        CWinThread* thread = AfxBeginThread(CountRun, nullptr, THREAD_PRIORITY_NORMAL, 64 * 1024 * 1024 + 12288);
        return thread == nullptr ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
#endif
}

class QuitCounter : public CWinThread {
public:
    static std::atomic<int> s_destroyed;
    BOOL InitInstance() override { return TRUE; }
    ~QuitCounter() override { ++s_destroyed; }
};
std::atomic<int> QuitCounter::s_destroyed{0};

TEST(WinThreadTest, MessageLoopEndsOnQuitAndTheObjectDeletesItself) {
    auto* thread = new QuitCounter;
    thread->AddRef();
    ASSERT_TRUE(thread->CreateThread());
    EXPECT_EQ(AfxGetThread(), nullptr);
    EXPECT_TRUE(thread->PostThreadMessage(WM_QUIT, 3, 0));
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 3u);
    EXPECT_FALSE(thread->PostThreadMessage(WM_QUIT, 0, 0));
    const int destroyed = QuitCounter::s_destroyed;
    thread->Release();
    EXPECT_EQ(QuitCounter::s_destroyed, destroyed + 1);
}

}  // namespace

namespace {

// What a procedure run by a park saw of its thread.
struct Seen {
    explicit Seen(Gate* pGate = nullptr) : gate(pGate) {}
    Gate* gate;
    std::thread::id thread;
    CWinThread* current = nullptr;
};

UINT Record(LPVOID pParam) {
    auto* seen = static_cast<Seen*>(pParam);
    seen->thread = std::this_thread::get_id();
    seen->current = AfxGetThread();
    if (seen->gate != nullptr) {
        seen->gate->Wait();
    }
    return 5;
}

constexpr auto kLongIdle = std::chrono::minutes(10);

CWinThread* Start(zem::ThreadPark& park, AFX_THREADPROC proc, LPVOID param,
                  zem::ThreadPark::NeverRunProc neverRun = nullptr) {
    CWinThread* thread = park.Prepare(proc, param, neverRun);
    if (thread != nullptr) {
        park.Run(thread);
    }
    return thread;
}

// A parked thread runs the next object; each object is its own thread for its procedure:
// its own AfxGetThread, a Join that waits for the procedure alone, its own exit code.
TEST(ThreadParkTest, AnEndedProcedureLeavesItsThreadForTheNextObject) {
    const int before = CWinThread::RunningThreadCount();
    zem::ThreadPark park(4, kLongIdle);
    Gate gate;
    Seen first(&gate);
    CWinThread* a = Start(park, Record, &first);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->HasEnded());
    gate.Open();
    a->Join();
    EXPECT_EQ(a->GetExitCode(), 5u);
    EXPECT_EQ(first.current, a);
    ASSERT_TRUE(zemtest::WaitUntil([&] { return park.ParkedCount() == 1; }));

    // Prepared, the thread is reserved: no longer parked, and the procedure waits for Run.
    Seen second;
    CWinThread* b = park.Prepare(Record, &second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(park.ParkedCount(), 0u);
    EXPECT_FALSE(zemtest::WaitUntil([&] { return b->HasEnded(); }, 50));
    park.Run(b);
    b->Join();
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_EQ(second.current, b);
    EXPECT_EQ(park.ThreadCount(), 1u);
    a->Release();
    b->Release();
    park.Drain();
    EXPECT_EQ(park.ThreadCount(), 0u);
    EXPECT_EQ(CWinThread::RunningThreadCount(), before);
}

// Drain returns only once every thread of the park is gone, those still running a
// procedure when it began included; the park then starts threads again.
TEST(ThreadParkTest, DrainWaitsForRunningProceduresAndLeavesNoThread) {
    const int before = CWinThread::RunningThreadCount();
    const int systemBefore = zemtest::CountThreads();
    zem::ThreadPark park(4, kLongIdle);
    Gate gate;
    std::vector<Seen> seen(3, Seen(&gate));
    for (Seen& s : seen) {
        CWinThread* thread = Start(park, Record, &s);
        ASSERT_NE(thread, nullptr);
        thread->Release();
    }
    std::atomic<bool> drained{false};
    std::thread drainer([&] {
        park.Drain();
        drained = true;
    });
    EXPECT_FALSE(drained);
    gate.Open();
    drainer.join();
    EXPECT_EQ(CWinThread::RunningThreadCount(), before);
    // The system forgets a joined thread a moment after the join has returned.
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() == systemBefore; }));
    for (const Seen& s : seen) {
        EXPECT_NE(s.current, nullptr);
    }
    Seen again;
    CWinThread* thread = Start(park, Record, &again);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    thread->Release();
    park.Drain();
    EXPECT_EQ(CWinThread::RunningThreadCount(), before);
}

// No more than the bound park; past it, and after the idle time, threads end by
// themselves.
TEST(ThreadParkTest, ParkedThreadsAreBoundedAndEndWhenIdle) {
    const int before = zemtest::CountThreads();
    zem::ThreadPark park(2, kLongIdle);
    Gate gate;
    std::vector<Seen> seen(5, Seen(&gate));
    std::vector<CWinThread*> threads;
    for (Seen& s : seen) {
        threads.push_back(Start(park, Record, &s));
        ASSERT_NE(threads.back(), nullptr);
    }
    gate.Open();
    for (CWinThread* thread : threads) {
        thread->Join();
        thread->Release();
    }
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() == before + 2; }));
    EXPECT_EQ(park.ParkedCount(), 2u);
    park.SetIdleTime(std::chrono::milliseconds(1));
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() == before && park.ParkedCount() == 0; }));
    park.Drain();
    EXPECT_EQ(park.ThreadCount(), 0u);
}

// The stacks stay with the park: a drain ends its threads without giving their stacks
// back, and new threads run on them; the stacks of threads that ended by the idle time,
// and those no thread took for that long, go back at a later start.
TEST(ThreadParkTest, StacksOutliveADrainAndGoBackOnlyWhenIdle) {
    if (!zem::ThreadPark::KeepsStacks()) {
        GTEST_SKIP() << "the system makes the threads' stacks here";
    }
    zem::ThreadPark park(8, kLongIdle);
    Gate gate;
    std::vector<Seen> seen(6, Seen(&gate));
    std::vector<CWinThread*> threads;
    for (Seen& s : seen) {
        threads.push_back(Start(park, Record, &s));
        ASSERT_NE(threads.back(), nullptr);
    }
    EXPECT_EQ(park.KeptStackCount(), 0u);
    gate.Open();
    park.Drain();
    EXPECT_EQ(park.KeptStackCount(), 6u);
    for (CWinThread* thread : threads) {
        thread->Release();
    }
    // Two new threads take two kept stacks.
    const int systemBefore = zemtest::CountThreads();
    Gate second;
    std::vector<Seen> again(2, Seen(&second));
    for (Seen& s : again) {
        CWinThread* thread = Start(park, Record, &s);
        ASSERT_NE(thread, nullptr);
        thread->Release();
    }
    EXPECT_EQ(park.KeptStackCount(), 4u);
    // They end by the idle time; the next start gives their stacks back.
    park.SetIdleTime(std::chrono::milliseconds(1));
    second.Open();
    ASSERT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() == systemBefore; }));
    Seen last;
    CWinThread* thread = Start(park, Record, &last);
    ASSERT_NE(thread, nullptr);
    EXPECT_LE(park.KeptStackCount(), 3u);
    thread->Join();
    thread->Release();
    park.SetIdleTime(kLongIdle);
    const std::size_t kept = park.KeptStackCount();
    park.Drain();
    EXPECT_EQ(park.KeptStackCount(), kept + 1);
}

// A parked thread counts as running for the thread-failure switch, and a hand-off to it is
// refused as a new thread would be, leaving it parked.
TEST(ThreadParkTest, TheFailureSwitchRefusesAParkedThreadToo) {
    zem::ThreadPark park(4, kLongIdle);
    Seen seen;
    CWinThread* thread = Start(park, Record, &seen);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    thread->Release();
    ASSERT_TRUE(zemtest::WaitUntil([&] { return park.ParkedCount() == 1; }));
    for (const char* limit : {"0", "1"}) {
        zem::SetThreadFailureLimit(limit);
        EXPECT_EQ(park.Prepare(Record, &seen), nullptr) << limit;
        EXPECT_EQ(park.ParkedCount(), 1u) << limit;
    }
    zem::SetThreadFailureLimit(nullptr);
    thread = Start(park, Record, &seen);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    thread->Release();
}

std::atomic<CWinThread*> g_neverRanAs{nullptr};
void NoteNeverRan(LPVOID pParam) {
    static_cast<Seen*>(pParam)->current = AfxGetThread();
    g_neverRanAs = AfxGetThread();
}

// A thread that ends before its procedure, parked one or new, as setLimit's switch ends it:
// the object ends all the same (a Join returns, and a Drain), the procedure never runs,
// its stand-in runs as the object, the thread counts as gone and the park goes on with
// other threads.
void ExpectEndedBeforeItsProcedure(void (*setLimit)(const char*)) {
    const int before = CWinThread::RunningThreadCount();
    zem::ThreadPark park(4, kLongIdle);
    for (const bool parked : {false, true}) {
        if (parked) {
            Seen warm;
            CWinThread* thread = Start(park, Record, &warm);
            ASSERT_NE(thread, nullptr);
            thread->Join();
            thread->Release();
            ASSERT_TRUE(zemtest::WaitUntil([&] { return park.ParkedCount() == 1; }));
        }
        setLimit("0");
        Seen seen;
        CWinThread* thread = Start(park, Record, &seen, NoteNeverRan);
        ASSERT_NE(thread, nullptr);
        thread->Join();
        setLimit(nullptr);
        EXPECT_EQ(thread->GetExitCode(), 0xFFFFFFFFu) << "parked " << parked;
        EXPECT_EQ(seen.thread, std::thread::id()) << "the procedure ran, parked " << parked;
        EXPECT_EQ(g_neverRanAs.exchange(nullptr), thread) << "parked " << parked;
        thread->Release();
        Seen next;
        thread = Start(park, Record, &next);
        ASSERT_NE(thread, nullptr);
        thread->Join();
        EXPECT_EQ(next.current, thread);
        thread->Release();
        park.Drain();
        EXPECT_EQ(park.ThreadCount(), 0u) << "parked " << parked;
    }
    EXPECT_EQ(CWinThread::RunningThreadCount(), before);
}

TEST(ThreadParkTest, AThreadEndedBeforeItsProcedureEndsTheObject) {
    ExpectEndedBeforeItsProcedure(zem::SetWorkerFailureLimit);
}

// As Wine ends a thread it cannot serve: nothing of the thread's own runs on, and the
// waits for its object find it gone.
TEST(ThreadParkTest, AThreadTheSystemEndsWhereItStandsEndsTheObject) {
    if (!zem::ThreadPark::CanLoseThreads()) {
        GTEST_SKIP() << "threads here end only by returning";
    }
    ExpectEndedBeforeItsProcedure(zem::SetLostWorkerLimit);
}

}  // namespace
