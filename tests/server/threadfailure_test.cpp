#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/initfailure.h"
#include "framework/sys/acceptsharing.h"
#include "server/connectionactivity.h"
#include "server/connectionlists.h"
#include "server/connectionrecords.h"
#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/waituntil.h"

namespace {

using Clients = std::vector<std::unique_ptr<zemtest::LoopbackClient>>;

void ConnectAndSend(Clients& clients, int port, int count) {
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<zemtest::LoopbackClient>(port));
        ASSERT_TRUE(clients.back()->Connected());
        EXPECT_TRUE(clients.back()->SendAll("data"));
    }
}

// While no thread can be started, no connection is recorded without one, and the listener
// goes on: where the threads accept for themselves, the ones there are serve the
// connections waiting one after another; where the listener hands connections over, each
// one without a thread is closed at once, a parked thread refused as a new one would be.
// Once threads can be had again, every connection is served.
TEST_F(ServerTest, AThreadThatCannotBeStartedIsRefusedAndTheServerGoesOnAccepting) {
    StorePort("0");
    Start();
    const int port = ListeningPort();
    ASSERT_NE(port, 0);
    g_connectionThreads.SetIdleTime(std::chrono::minutes(10));
    Clients clients;
    ConnectAndSend(clients, port, 1);
    ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 1; }));
    clients.clear();
    ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 0; }));
    const int threads = CWinThread::RunningThreadCount();
    zem::SetThreadFailureLimit("0");
    if (zem::AcceptsOnManyThreads()) {
        // More connections than threads wait to accept: each thread there is takes one.
        ConnectAndSend(clients, port, 8);
        ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == CWinThread::RunningThreadCount() - 1; }));
        const int serving = RecordedPairs();
        EXPECT_LT(serving, 8);
        EXPECT_FALSE(clients.back()->Readable(50));
        EXPECT_EQ(RecordedPairs(), serving) << "a connection was recorded without a thread";
        // The first connection ends: its thread serves one that waited, whose bytes arrive.
        clients.front()->Close();
        const std::uint64_t expected = 4u * static_cast<std::uint64_t>(serving + 2);
        EXPECT_TRUE(zemtest::WaitUntil([&] { return GetServerActivity().nBytesReceived == expected; }))
            << GetServerActivity().nBytesReceived << " bytes";
        EXPECT_EQ(CWinThread::RunningThreadCount(), serving + 1);
        clients.erase(clients.begin());
    } else {
        for (int i = 0; i < 20; ++i) {
            ConnectAndSend(clients, port, 1);
            EXPECT_TRUE(clients.back()->SeesClose()) << "connection " << i << " was left open without a thread";
            EXPECT_EQ(RecordedPairs(), 0);
        }
        EXPECT_EQ(CWinThread::RunningThreadCount(), threads);
        clients.clear();
    }
    EXPECT_TRUE(ListsInStep());
    zem::SetThreadFailureLimit(nullptr);
    g_connectionThreads.SetIdleTime(kConnectionThreadIdleTime);
    const int waiting = static_cast<int>(clients.size());
    ConnectAndSend(clients, port, 1);
    EXPECT_TRUE(zemtest::WaitUntil([&] { return RecordedPairs() == waiting + 1; }));
    EXPECT_TRUE(ListsInStep());
    EXPECT_TRUE(owner.m_bRunning);
    ASSERT_TRUE(StopServer(&owner));
    for (auto& client : clients) {
        EXPECT_TRUE(client->SeesClose());
    }
}

// How a switch ends a connection's thread before it serves.
struct EarlyEnd {
    const char* name;
    void (*setLimit)(const char*);
    // Whether the switch ends threads here.
    bool (*applies)();
    // Whether nothing tells of the end, as when the system ends the thread where it stands.
    bool bSilent;
};

class EarlyEndTest : public ServerTest, public ::testing::WithParamInterface<EarlyEnd> {};

// A thread that starts and ends before it serves, by its own hand (ZEMSERVER_FAIL_WORKER)
// or ended by the system where it stands (ZEMSERVER_LOSE_WORKER, as Wine ends a thread it
// cannot serve): no connection stays with it past Stop and Close, which end every
// connection and return, and the server starts and serves again afterwards.
TEST_P(EarlyEndTest, ThreadsThatEndBeforeServingLeaveNoConnectionBehind) {
    const EarlyEnd& e = GetParam();
    if (!e.applies()) {
        GTEST_SKIP() << "threads here end only by returning";
    }
    StorePort("0");
    for (const ServerEnding& c : kServerEndings) {
        Start();
        const int port = ListeningPort();
        ASSERT_NE(port, 0);
        Clients clients;
        e.setLimit("0");
        ConnectAndSend(clients, port, 8);
        if (e.bSilent) {
            // Nothing tells of such an end: the connections stay recorded, unserved.
            EXPECT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 8; })) << c.name;
        } else if (!zem::AcceptsOnManyThreads()) {
            // Where the listener hands connections over, the thread for each ends early and
            // the connection is closed and forgotten at once; where threads accept for
            // themselves, those there are serve, and those started meanwhile end early.
            for (auto& client : clients) {
                EXPECT_TRUE(client->SeesClose()) << c.name;
            }
            EXPECT_EQ(RecordedPairs(), 0) << c.name;
        }
        EXPECT_TRUE(ListsInStep()) << c.name;
        c.end(&owner);
        e.setLimit(nullptr);
        EXPECT_EQ(RecordedPairs(), 0) << c.name;
        EXPECT_EQ(g_connectionThreads.ThreadCount(), 0u) << c.name;
        for (auto& client : clients) {
            EXPECT_TRUE(client->SeesClose()) << c.name;
        }
        clients.clear();

        Start();
        ConnectAndSend(clients, ListeningPort(), 1);
        EXPECT_TRUE(zemtest::WaitUntil([] { return GetServerActivity().nBytesReceived == 4; })) << c.name;
        c.end(&owner);
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, EarlyEndTest,
                         ::testing::Values(EarlyEnd{"ByItself", zem::SetWorkerFailureLimit, [] { return true; }, false},
                                           EarlyEnd{"ByTheSystem", zem::SetLostWorkerLimit,
                                                    zem::ThreadPark::CanLoseThreads, true}),
                         [](const ::testing::TestParamInfo<EarlyEnd>& end) { return std::string(end.param.name); });

// Drop waits for the threads of the connections it ends as Stop does, whatever became of
// them: while threads end before serving (ZEMSERVER_FAIL_WORKER), it ends the connections
// listed, and returns; where the listener hands connections over, the connections whose
// threads ended early were closed and never listed, and nothing of them is left to drop.
TEST_F(ServerTest, DropReturnsWhileThreadsEndBeforeServing) {
    StorePort("0");
    Start();
    const int port = ListeningPort();
    ASSERT_NE(port, 0);
    Clients served;
    ConnectAndSend(served, port, 3);
    ASSERT_TRUE(zemtest::WaitUntil([] { return ListOpenConnections().size() == 3; }));
    zem::SetWorkerFailureLimit("0");
    Clients later;
    ConnectAndSend(later, port, 4);
    if (!zem::AcceptsOnManyThreads()) {
        for (auto& client : later) {
            EXPECT_TRUE(client->SeesClose());
        }
    }
    std::vector<std::uint64_t> ids;
    for (const ConnectionRow& row : ListOpenConnections()) {
        ids.push_back(row.nId);
    }
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(DropConnections(ids), static_cast<int>(ids.size()));
    for (auto& client : served) {
        EXPECT_TRUE(client->SeesClose());
    }
    EXPECT_TRUE(ListsInStep());
    zem::SetWorkerFailureLimit(nullptr);
    EXPECT_TRUE(owner.m_bRunning);
    ASSERT_TRUE(StopServer(&owner));
    EXPECT_EQ(g_connectionThreads.ThreadCount(), 0u);
    for (auto& client : later) {
        EXPECT_TRUE(client->SeesClose());
    }
}

}  // namespace
