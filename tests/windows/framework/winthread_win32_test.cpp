// The thread layer on Windows (the same source as on Linux, over the toolchain's POSIX
// threads), with the threads counted from the system's own snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "framework/sys/winthread.h"
#include "tests/windows/support/wintest.h"

namespace {

// Starts CWinThread objects through AfxBeginThread and checks how they run, what exit code they
// leave and when they are gone. Two plain thread functions serve the tests of lifetime, suspension
// and refusal, and a CWinThread subclass serves the test of the message loop. This flag is shared
// with the waiting threads: it has to be false before they start and true before they are joined,
// or Join would wait for a loop that does not end.
std::atomic<bool> g_release{false};

UINT WaitForRelease(LPVOID) {
    while (!g_release.load()) {
        ::Sleep(1);
    }
    return 7;
}

UINT ReturnAtOnce(LPVOID pParam) {
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(pParam));
}

TEST(WinThreadWin32Test, EndedThreadsLeaveNoSystemThreadBehind) {
    const int before = zemtest::CountThreads();
    ASSERT_GT(before, 0);
    g_release = false;
    std::vector<CWinThread*> threads;
    for (int i = 0; i < 20; ++i) {
        CWinThread* thread = AfxBeginThread(WaitForRelease, nullptr);
        ASSERT_NE(thread, nullptr);
        threads.push_back(thread);
    }
    // None of the twenty can have ended, because each still loops in WaitForRelease until the flag
    // is set.
    EXPECT_GE(zemtest::CountThreads(), before + 20);
    g_release = true;
    for (CWinThread* thread : threads) {
        thread->Join();
        EXPECT_TRUE(thread->HasEnded());
        EXPECT_EQ(thread->GetExitCode(), 7u);
        thread->Release();
    }
    // Threads nobody waits for are reaped too.
    for (int i = 0; i < 50; ++i) {
        CWinThread* thread = AfxBeginThread(ReturnAtOnce, reinterpret_cast<LPVOID>(std::uintptr_t{3}));
        ASSERT_NE(thread, nullptr);
        // Gives up the only reference held here without a Join, possibly while the thread still
        // runs.
        thread->Release();
    }
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() <= before; }))
        << zemtest::CountThreads() << " threads, " << before << " before";
}

TEST(WinThreadWin32Test, ASuspendedThreadBeginsOnResumeAndAJoinAfterTheEndReturnsAtOnce) {
    CWinThread* thread = AfxBeginThread(ReturnAtOnce, reinterpret_cast<LPVOID>(std::uintptr_t{5}),
                                        THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // The wait is meant to time out: 100 ms pass without the suspended thread ending.
    EXPECT_FALSE(zemtest::WaitUntil([&] { return thread->HasEnded(); }, 100));
    thread->ResumeThread();
    thread->Join();
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 5u);
    thread->Release();
}

TEST(WinThreadWin32Test, TheFailureSwitchRefusesThreadsAndTheRefusalIsReported) {
    const zemtest::ScopedWinEnv refuse("ZEMSERVER_FAIL_THREAD", "0");
    EXPECT_EQ(AfxBeginThread(ReturnAtOnce, nullptr), nullptr);
}

class QuitOnMessage : public CWinThread {
public:
    static std::atomic<int> s_destroyed;
    ~QuitOnMessage() override { ++s_destroyed; }
    BOOL InitInstance() override { return TRUE; }
    // Adding one tells this result from the bare quit code: 41 posted with WM_QUIT must come out
    // as 42.
    int ExitInstance() override { return m_nQuitCode + 1; }
};
std::atomic<int> QuitOnMessage::s_destroyed{0};
const CRuntimeClass kQuitOnMessageClass =
    zem::DynamicClass<QuitOnMessage>("QuitOnMessage", &CWinThread::classCWinThread);

TEST(WinThreadWin32Test, AThreadClassEndsItsLoopOnQuitAndDeletesItself) {
    CWinThread* thread = AfxBeginThread(&kQuitOnMessageClass);
    ASSERT_NE(thread, nullptr);
    // This second reference keeps the object readable after its thread has ended; the destructor
    // count is checked only once it is released.
    thread->AddRef();
    EXPECT_TRUE(thread->PostThreadMessage(WM_QUIT, 41, 0));
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 42u);
    EXPECT_FALSE(thread->PostThreadMessage(WM_QUIT, 0, 0));
    thread->Release();
    EXPECT_EQ(QuitOnMessage::s_destroyed, 1);
}

}  // namespace
