#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/initfailure.h"
#include "server/connectionlists.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"

namespace {

// While no connection thread can be created, every connection is closed at once and never
// recorded; the listener goes on accepting and serves the next connection as soon as
// threads can be had again.
TEST_F(ServerTest, ConnectionsWithoutAThreadAreClosedAndTheListenerGoesOn) {
    StorePort("0");
    Start();
    const int port = ListeningPort();
    ASSERT_NE(port, 0);
    // A thread parked from an earlier connection is refused as a new thread would be.
    g_connectionThreads.SetIdleTime(std::chrono::minutes(10));
    {
        zemtest::LoopbackClient earlier(port);
        ASSERT_TRUE(earlier.Connected());
        ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 1; }));
    }
    ASSERT_TRUE(zemtest::WaitUntil([] { return g_connectionThreads.ParkedCount() == 1; }));
    {
        zem::SetThreadFailureLimit("0");
        for (int i = 0; i < 20; ++i) {
            zemtest::LoopbackClient client(port);
            ASSERT_TRUE(client.Connected());
            EXPECT_TRUE(client.SendAll("data"));
            EXPECT_TRUE(client.SeesClose()) << "connection " << i << " was left open without a thread";
            EXPECT_EQ(RecordedPairs(), 0);
            EXPECT_TRUE(ListsInStep());
        }
        EXPECT_EQ(g_connectionThreads.ParkedCount(), 1u);
        zem::SetThreadFailureLimit(nullptr);
    }
    g_connectionThreads.SetIdleTime(kConnectionThreadIdleTime);
    zemtest::LoopbackClient served(port);
    ASSERT_TRUE(served.Connected());
    EXPECT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 1; }));
    EXPECT_TRUE(ListsInStep());
    EXPECT_TRUE(owner.m_bRunning);
    served.Close();
    EXPECT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 0; }));
}

}  // namespace
