#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/scaledcount.h"
#include "tests/support/waituntil.h"

namespace {

// Clients keep connecting, sending and leaving (some at once, some later, some with a
// reset) while the server is started and stopped or closed over and over. Every sequence
// must end every pair it finds (each connection it accepted sees its end), never leave a
// pair half recorded, and leave no thread or descriptor behind.
TEST_F(ServerTest, StartStopAndCloseCyclesUnderConnectionChurn) {
    const int kCycles = zemtest::ScaledCount(40);
    constexpr int kWatched = 3;
    constexpr int kClientThreads = 4;
    StorePort("0");
    std::atomic<int> port{0};
    std::atomic<bool> done{false};
    std::atomic<int> connects{0};
    std::vector<std::thread> churn;
    for (int t = 0; t < kClientThreads; ++t) {
        churn.emplace_back([&, t] {
            std::vector<std::unique_ptr<zemtest::LoopbackClient>> held;
            for (int i = 0; !done; ++i) {
                const int p = port;
                if (p == 0) {
                    std::this_thread::yield();
                    continue;
                }
                auto client = std::make_unique<zemtest::LoopbackClient>(p, 50);
                if (!client->Connected()) {
                    continue;
                }
                ++connects;
                client->SendAll("data");
                if ((i + t) % 3 == 0) {
                    held.push_back(std::move(client));
                } else if ((i + t) % 3 == 1) {
                    client->Reset();
                }
                if (held.size() > 8) {
                    held.erase(held.begin());
                }
            }
        });
    }
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Start();
        ASSERT_TRUE(owner.m_bRunning);
        const int before = connects;
        port = ListeningPort();
        std::vector<std::unique_ptr<zemtest::LoopbackClient>> watched;
        for (int i = 0; i < kWatched; ++i) {
            watched.push_back(std::make_unique<zemtest::LoopbackClient>(port));
            ASSERT_TRUE(watched.back()->Connected());
        }
        ASSERT_TRUE(zemtest::WaitUntil([&] { return connects >= before + 10; }));
        if (cycle % 2 == 0) {
            ASSERT_TRUE(StopServer(&owner));
        } else {
            CloseServer(&owner);
        }
        port = 0;
        // A peer whose handshake the kernel finished while the backlog was full was never
        // accepted at all; what it sends next is answered with a reset.
        for (auto& client : watched) {
            client->SendAll("x");
            EXPECT_TRUE(client->SeesClose()) << "cycle " << cycle << ": a connection outlived the stop";
        }
        EXPECT_EQ(RecordedPairs(), 0) << "cycle " << cycle;
        EXPECT_TRUE(ListsInStep());
        EXPECT_EQ(owner.m_pServerThread, nullptr);
    }
    done = true;
    for (auto& t : churn) {
        t.join();
    }
    EXPECT_TRUE(owner.Failures().empty());
}

// Streaming in 64 KiB writes and bursts of short connections take turns, as a busy
// server meets them: every connection of every burst must be accepted and ended after its
// peer half-closes, whatever notifications the streaming and the previous burst left
// behind on the listener. A burst connection that is neither accepted nor closed is a
// stall; the listener then sits with connections in its queue while it still runs.
TEST_F(ServerTest, AcceptsEveryConnectionWhileStreamingAndConnectionBurstsTakeTurns) {
    const int kRounds = zemtest::ScaledCount(30);
    constexpr int kStreams = 8;
    constexpr int kWritesPerStream = 16;
    constexpr int kBurstThreads = 16;
    constexpr int kConnectionsPerBurstThread = 8;
    const std::string block(64 * 1024, 'x');
    StorePort("0");
    Start();
    const int port = ListeningPort();
    ASSERT_NE(port, 0);
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> failedStreams{0};
        std::atomic<int> stalls{0};
        std::vector<std::thread> load;
        for (int i = 0; i < kStreams; ++i) {
            load.emplace_back([&] {
                zemtest::LoopbackClient client(port);
                bool sent = client.Connected();
                for (int w = 0; sent && w < kWritesPerStream; ++w) {
                    sent = client.SendAll(block);
                }
                failedStreams += sent ? 0 : 1;
            });
        }
        for (auto& t : load) {
            t.join();
        }
        load.clear();
        for (int i = 0; i < kBurstThreads; ++i) {
            load.emplace_back([&] {
                for (int c = 0; c < kConnectionsPerBurstThread; ++c) {
                    zemtest::LoopbackClient client(port);
                    const bool ended =
                        client.Connected() && client.SendAll("x") && client.ShutDownSending() && client.SeesClose();
                    stalls += ended ? 0 : 1;
                }
            });
        }
        for (auto& t : load) {
            t.join();
        }
        ASSERT_EQ(failedStreams, 0) << "round " << round;
        ASSERT_EQ(stalls, 0) << "round " << round << " of " << kRounds;
    }
    EXPECT_TRUE(StopServer(&owner));
    EXPECT_EQ(RecordedPairs(), 0);
    EXPECT_TRUE(owner.Failures().empty());
}

// A stop or close that comes right after Start meets the listener in every early phase:
// before it has read the port, after it has published a handle that does not listen yet,
// and while it starts to accept. None of them may hang or leave the port taken.
TEST_F(ServerTest, StopOrCloseRightAfterStartNeverHangs) {
    constexpr int kCycles = 200;
    StorePort(std::to_string(zemtest::FreePort()));
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_TRUE(StartServer(&owner));
        if (cycle % 2 == 0) {
            ASSERT_TRUE(StopServer(&owner)) << "cycle " << cycle;
        } else {
            CloseServer(&owner);
        }
        ASSERT_EQ(owner.m_pServerThread, nullptr) << "cycle " << cycle;
        ASSERT_EQ(RecordedPairs(), 0) << "cycle " << cycle;
    }
    EXPECT_TRUE(owner.Failures().empty());
}

}  // namespace
