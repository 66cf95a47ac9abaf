#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/sys/acceptsharing.h"
#include "framework/sys/csocket.h"
#include "server/connectionlists.h"
#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/processcounts.h"
#include "tests/support/waituntil.h"

namespace {

using Clients = std::vector<std::unique_ptr<zemtest::LoopbackClient>>;

class ConnectedServer : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StorePort("0");
        Start();
        port = ListeningPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        clients.clear();
        ServerTest::TearDown();
    }
    // One at a time, each recorded before the next, so that a test knows which is which.
    void Connect(int count) {
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<zemtest::LoopbackClient>(port));
            ASSERT_TRUE(clients.back()->Connected());
            const int expected = static_cast<int>(clients.size());
            ASSERT_TRUE(zemtest::WaitUntil([&] { return RecordedPairs() == expected; }));
        }
    }
    // Whether a fresh listener could take the port right away.
    bool PortIsFree() const {
        CSocket probe;
        return probe.Create(static_cast<UINT>(port)) && probe.Listen(5);
    }

    // Whether the recorded connections have read all of total bytes each.
    static bool EveryConnectionHasReadAll(std::uint64_t total) {
        std::lock_guard lock(g_serverStateLock);
        CPtrList kept;
        bool all = true;
        while (!g_clientSocketList.IsEmpty()) {
            void* entry = g_clientSocketList.RemoveHead();
            all = zemtest::HasReadAll(PtrToSocket(entry), total) && all;
            kept.AddTail(entry);
        }
        g_clientSocketList.Swap(kept);
        return all;
    }
    static std::size_t ListElementsWalked() {
        std::lock_guard lock(g_serverStateLock);
        return g_clientSocketList.GetElementsWalked() + g_clientThreadList.GetElementsWalked();
    }

    int port = 0;
    Clients clients;
};

TEST_F(ConnectedServer, StopWithNoConnectionFreesThePortAtOnce) {
    ASSERT_TRUE(StopServer(&owner));
    EXPECT_FALSE(owner.m_bRunning);
    EXPECT_EQ(owner.m_pServerThread, nullptr);
    EXPECT_EQ(RecordedPairs(), 0);
    EXPECT_TRUE(PortIsFree());
    EXPECT_FALSE(StopServer(&owner));
}

TEST_F(ConnectedServer, StopEndsEveryConnectionAndNothingIsEverSentBack) {
    Connect(3);
    for (auto& client : clients) {
        ASSERT_TRUE(client->SendAll(std::string(10000, 'z')));
    }
    for (auto& client : clients) {
        EXPECT_FALSE(client->Readable(20)) << "the server answered";
    }
    ASSERT_TRUE(StopServer(&owner));
    EXPECT_EQ(RecordedPairs(), 0);
    for (auto& client : clients) {
        EXPECT_TRUE(client->SeesClose());
    }
    EXPECT_TRUE(PortIsFree());
}

TEST_F(ConnectedServer, WhatPeersSendIsReadToTheEnd) {
    Connect(2);
    constexpr std::size_t kSent = 1 << 20;
    for (auto& client : clients) {
        ASSERT_TRUE(client->SendAll(std::string(kSent, 'z')));
    }
    EXPECT_TRUE(zemtest::WaitUntil([] { return EveryConnectionHasReadAll(kSent); }));
    for (auto& client : clients) {
        EXPECT_FALSE(client->Readable(20)) << "the server answered";
    }
}

// A connection that ends finds its pair without walking the lists, so that ending n of
// them costs n steps rather than n squared. The oldest, deepest in the lists, go first.
TEST_F(ConnectedServer, EndingConnectionsFindTheirPairsWithoutWalkingTheLists) {
    constexpr int kConnections = 300;
    Connect(kConnections);
    const std::size_t before = ListElementsWalked();
    for (auto& client : clients) {
        client->Close();
    }
    ASSERT_TRUE(zemtest::WaitUntil([&] { return RecordedPairs() == 0; }));
    EXPECT_LE(ListElementsWalked() - before, static_cast<std::size_t>(kConnections));
}

TEST_F(ConnectedServer, APeerThatLeavesRemovesOnlyItsOwnPair) {
    Connect(3);
    clients[1]->Close();
    ASSERT_TRUE(zemtest::WaitUntil([&] { return RecordedPairs() == 2; }));
    EXPECT_TRUE(ListsInStep());
    for (int i : {0, 2}) {
        EXPECT_TRUE(clients[i]->SendAll("still here"));
        EXPECT_FALSE(clients[i]->Readable(20));
    }
    ASSERT_TRUE(StopServer(&owner));
    EXPECT_TRUE(clients[0]->SeesClose());
    EXPECT_TRUE(clients[2]->SeesClose());
}

// Threads of connections that ended by themselves may still be in their last steps, or
// parked for the next connection: Stop and Close return only once every one has ended.
TEST_F(ConnectedServer, StopAndCloseLeaveTheThreadsThereWereBeforeStart) {
    ASSERT_TRUE(StopServer(&owner));
    const int runningBefore = CWinThread::RunningThreadCount();
    for (const ServerEnding& c : kServerEndings) {
        for (int round = 0; round < 10; ++round) {
            if (!owner.m_bRunning) {
                Start();
                port = ListeningPort();
                ASSERT_NE(port, 0);
            }
            Connect(6);
            for (int i = 0; i < 3; ++i) {
                clients[i]->Close();
            }
            ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 3; }));
            c.end(&owner);
            // The framework's count: the system forgets a joined thread only a moment after
            // the join has returned.
            EXPECT_EQ(CWinThread::RunningThreadCount(), runningBefore) << c.name << ", round " << round;
            EXPECT_EQ(g_connectionThreads.ThreadCount(), 0u) << c.name << ", round " << round;
            clients.clear();
        }
    }
}

// A thread whose connection has ended keeps nothing of it while it waits for the next,
// parked or waiting in accept.
TEST_F(ConnectedServer, AThreadWaitingForWorkHoldsNoConnection) {
    // The listener's socket is open already.
    const int socketsBefore = zemtest::CountOpenSockets();
    g_connectionThreads.SetIdleTime(std::chrono::minutes(10));
    const int runningBefore = CWinThread::RunningThreadCount();
    Connect(4);
    for (auto& client : clients) {
        client->Close();
    }
    ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 0; }));
    // The listening socket is the one socket the server holds, and the threads that served
    // stay for the next connections.
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountOpenSockets() == socketsBefore; }))
        << zemtest::CountOpenSockets() << " sockets, " << socketsBefore << " before";
    EXPECT_GE(CWinThread::RunningThreadCount(), runningBefore + 3);
    clients.clear();
    const int waiting = CWinThread::RunningThreadCount();
    Connect(2);
    EXPECT_EQ(CWinThread::RunningThreadCount(), waiting);
    EXPECT_TRUE(clients[0]->SendAll("served"));
    g_connectionThreads.SetIdleTime(kConnectionThreadIdleTime);
}

// After a load the program comes back to the threads it had before it, the few that wait
// for the next connection included, without a stop: a thread that served one waits for the
// next only for a while. A connection that stays silent meanwhile is not taken for idle.
TEST_F(ConnectedServer, ThreadsComeBackToTheIdleCountAfterABurst) {
    const std::size_t idleConnectionThreads = zem::AcceptsOnManyThreads() ? 2 : 0;
    Connect(1);
    ASSERT_TRUE(zemtest::WaitUntil([&] { return g_connectionThreads.ThreadCount() == idleConnectionThreads + 1; }));
    const int threadsBefore = zemtest::CountThreads();
    const int runningBefore = CWinThread::RunningThreadCount();
    constexpr int kBurst = 24;
    for (int round = 0; round < 2; ++round) {
        Clients burst;
        for (int i = 0; i < kBurst; ++i) {
            burst.push_back(std::make_unique<zemtest::LoopbackClient>(port));
            ASSERT_TRUE(burst.back()->Connected());
        }
        ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == kBurst + 1; }));
        EXPECT_GE(CWinThread::RunningThreadCount(), runningBefore + kBurst - static_cast<int>(idleConnectionThreads));
        burst.clear();
        EXPECT_TRUE(zemtest::WaitUntil([&] {
            return CWinThread::RunningThreadCount() == runningBefore && zemtest::CountThreads() == threadsBefore;
        })) << "round " << round << ": " << zemtest::CountThreads() << " threads, " << threadsBefore << " before";
    }
    EXPECT_EQ(RecordedPairs(), 1);
    EXPECT_TRUE(clients[0]->SendAll("still here"));
    EXPECT_FALSE(clients[0]->Readable(20));
    // The threads kept still serve at once.
    Connect(3);
    EXPECT_TRUE(clients[3]->SendAll("served"));
}

// Many connections end at once, some of their peers leaving (closing or resetting) while
// the sequence runs: the peers that stay see the end, each socket is shut down before its
// thread closes it, and every thread and descriptor is gone afterwards (the fixture counts
// them).
TEST_F(ConnectedServer, ManyConnectionsEndTogetherWhilePeersLeave) {
    constexpr int kConnections = 63;
    for (const ServerEnding& c : kServerEndings) {
        if (!owner.m_bRunning) {
            Start();
            port = ListeningPort();
            ASSERT_NE(port, 0);
        }
        for (int i = 0; i < kConnections; ++i) {
            clients.push_back(std::make_unique<zemtest::LoopbackClient>(port));
            ASSERT_TRUE(clients.back()->Connected());
            ASSERT_TRUE(clients.back()->SendAll("data"));
        }
        ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == kConnections; })) << c.name;
        std::thread leaving([this] {
            for (int i = 0; i < kConnections; i += 3) {
                clients[i]->Close();
                clients[i + 1]->Reset();
            }
        });
        c.end(&owner);
        leaving.join();
        EXPECT_EQ(RecordedPairs(), 0) << c.name;
        EXPECT_TRUE(ListsInStep()) << c.name;
        EXPECT_EQ(g_connectionThreads.ThreadCount(), 0u) << c.name;
        for (int i = 2; i < kConnections; i += 3) {
            EXPECT_TRUE(clients[i]->SeesClose()) << c.name << ", connection " << i;
        }
        clients.clear();
    }
}

TEST_F(ConnectedServer, CloseEndsConnectionsAndListener) {
    Connect(3);
    CloseServer(&owner);
    EXPECT_FALSE(owner.m_bRunning);
    EXPECT_EQ(RecordedPairs(), 0);
    for (auto& client : clients) {
        EXPECT_TRUE(client->SeesClose());
    }
    EXPECT_TRUE(PortIsFree());
}

}  // namespace
