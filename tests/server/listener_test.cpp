#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/sys/csocket.h"
#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/waituntil.h"

namespace {

std::string FailureText(const std::string& port) {
    return "Unable to open requested port " + port +
           " to this server. May be nother server running on this port. Please specify another port and start "
           "server again.";
}

TEST_F(ServerTest, NoStoredPortListensOnTheDefault) {
    // 9000 may be taken on this machine; either way the listener must use it and no other.
    Start();
    if (owner.m_bRunning) {
        EXPECT_EQ(ListeningPort(), 9000);
    } else {
        EXPECT_EQ(owner.Failures(), std::vector<std::string>{FailureText("9000")});
    }
}

TEST_F(ServerTest, LettersReadAsPortZeroAndTheSystemPicksOne) {
    StorePort("abc");
    Start();
    EXPECT_TRUE(owner.m_bRunning);
    EXPECT_NE(ListeningPort(), 0);
    EXPECT_TRUE(owner.Failures().empty());
}

TEST_F(ServerTest, ALeadingZeroIsIgnored) {
    const int port = zemtest::FreePort();
    const std::string digits = std::to_string(port);
    StorePort("0" + digits);
    Start();
    EXPECT_EQ(ListeningPort(), port);
}

TEST_F(ServerTest, APortInUseIsReportedOnceThroughTheOwner) {
    CSocket taken;
    ASSERT_TRUE(taken.Create(0));
    ASSERT_TRUE(taken.Listen(5));
    const std::string port = std::to_string(taken.GetLocalPort());
    StorePort("0" + port);
    ASSERT_TRUE(StartServer(&owner));
    ASSERT_TRUE(owner.WaitForFailure());
    ASSERT_TRUE(zemtest::WaitUntil([&] { return owner.m_pServerThread->HasEnded(); }));
    EXPECT_FALSE(owner.m_bRunning);
    EXPECT_EQ(owner.Failures(), std::vector<std::string>{FailureText(port)});
    // Stop after the failure does nothing: the server is already stopped.
    EXPECT_FALSE(StopServer(&owner));
    EXPECT_TRUE(boxes.Texts().empty());
}

// An owner that holds the listener inside PostListenerFailure until the test lets it go,
// so that the moment between "the flag is clear" and "the listener has ended" can be seen.
class GatedOwner : public CServerOwner {
public:
    ~GatedOwner() override {
        Open();
        CloseServer(this);
    }
    void PostListenerFailure(const CString& /*strMsg*/) override {
        std::unique_lock lock(m_mutex);
        m_told = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_open; });
    }
    bool WaitUntilTold() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_told; });
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_told = false;
    bool m_open = false;
};

// The owner's window is closed while its listener is still on the failure path: the flag
// is already clear, but the listener has yet to finish with the owner. The close must not
// return (and let the owner go) before the listener has ended.
TEST_F(ServerTest, CloseDuringTheFailurePathWaitsForTheListener) {
    CSocket taken;
    ASSERT_TRUE(taken.Create(0));
    ASSERT_TRUE(taken.Listen(5));
    StorePort(std::to_string(taken.GetLocalPort()));
    GatedOwner gated;
    ASSERT_TRUE(StartServer(&gated));
    ASSERT_TRUE(gated.WaitUntilTold());
    CWinThread* listener = gated.m_pServerThread;
    listener->AddRef();
    std::atomic<bool> closed{false};
    bool endedWhenClosed = false;
    std::thread closer([&] {
        CloseServer(&gated);
        endedWhenClosed = listener->HasEnded();
        closed = true;
    });
    // A close that does not wait returns at once; one that waits is let through here.
    zemtest::WaitUntil([&] { return closed.load(); }, 200);
    gated.Open();
    closer.join();
    EXPECT_TRUE(endedWhenClosed) << "close returned while the listener still worked on its owner";
    listener->Release();
}

struct BadPortCase {
    const char* stored;
    const char* named;
};

class NumbersThatAreNoPort : public ServerTest, public ::testing::WithParamInterface<BadPortCase> {};

TEST_P(NumbersThatAreNoPort, TakeTheFailurePathNamingTheNumberAsRead) {
    StorePort(GetParam().stored);
    ASSERT_TRUE(StartServer(&owner));
    ASSERT_TRUE(owner.WaitForFailure());
    EXPECT_EQ(owner.Failures(), std::vector<std::string>{FailureText(GetParam().named)});
    EXPECT_FALSE(owner.m_bRunning);
}

INSTANTIATE_TEST_SUITE_P(Ports, NumbersThatAreNoPort,
                         ::testing::Values(BadPortCase{"70000", "70000"}, BadPortCase{"65536", "65536"},
                                           BadPortCase{"-1", "-1"}, BadPortCase{"99999999999", "2147483647"}));

TEST_F(ServerTest, StartAfterStopReadsTheSettingAgain) {
    const int first = zemtest::FreePort();
    StorePort(std::to_string(first));
    Start();
    ASSERT_EQ(ListeningPort(), first);
    const int second = zemtest::FreePort();
    StorePort(std::to_string(second));
    EXPECT_EQ(ListeningPort(), first) << "a saved port must not move a running listener";
    ASSERT_TRUE(StopServer(&owner));
    Start();
    EXPECT_EQ(ListeningPort(), second);
}

}  // namespace
