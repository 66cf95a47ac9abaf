#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/scaledcount.h"
#include "tests/support/waituntil.h"

namespace {

// What a peer does once connected, in batches held open side by side.
enum class PeerEnd { ResetAfterSending, ResetAtOnce, HalfCloseAfterSending, HalfCloseAtOnce };

struct PeerCase {
    const char* name;
    PeerEnd end;
};

class PeerFaultTest : public ServerTest, public ::testing::WithParamInterface<PeerCase> {};

// Peers that reset mid-stream or stop sending while still reading: every connection thread
// ends, its pair leaves the lists, a half-closed peer reads the server's end, and nothing
// is left behind (the fixture counts threads and descriptors).
TEST_P(PeerFaultTest, EveryPairEndsAndTheServerGoesOn) {
    constexpr int kBatch = 50;
    const int batches = zemtest::ScaledCount(4);
    StorePort("0");
    Start();
    const int port = ListeningPort();
    ASSERT_NE(port, 0);
    const std::string chunk(8192, 'x');
    for (int batch = 0; batch < batches; ++batch) {
        std::vector<std::unique_ptr<zemtest::LoopbackClient>> peers;
        // One at a time, each accepted before the next: the listen backlog holds only a few.
        for (int i = 1; i <= kBatch; ++i) {
            peers.push_back(std::make_unique<zemtest::LoopbackClient>(port));
            ASSERT_TRUE(peers.back()->Connected());
            ASSERT_TRUE(zemtest::WaitUntil([i] { return RecordedPairs() == i; })) << RecordedPairs();
        }
        for (auto& peer : peers) {
            const PeerEnd end = GetParam().end;
            if (end == PeerEnd::ResetAfterSending || end == PeerEnd::HalfCloseAfterSending) {
                ASSERT_TRUE(peer->SendAll(chunk));
            }
            if (end == PeerEnd::ResetAfterSending || end == PeerEnd::ResetAtOnce) {
                peer->Reset();
            } else {
                ASSERT_TRUE(peer->ShutDownSending());
            }
        }
        if (GetParam().end == PeerEnd::HalfCloseAfterSending || GetParam().end == PeerEnd::HalfCloseAtOnce) {
            for (auto& peer : peers) {
                EXPECT_TRUE(peer->SeesClose()) << "a half-closed peer never saw the server's end";
            }
        }
        ASSERT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 0; })) << RecordedPairs() << " pairs left";
        EXPECT_TRUE(ListsInStep());
    }
    EXPECT_TRUE(owner.m_bRunning);
    zemtest::LoopbackClient after(port);
    ASSERT_TRUE(after.Connected());
    EXPECT_TRUE(zemtest::WaitUntil([] { return RecordedPairs() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerFaultTest,
                         ::testing::Values(PeerCase{"ResetAfterSending", PeerEnd::ResetAfterSending},
                                           PeerCase{"ResetAtOnce", PeerEnd::ResetAtOnce},
                                           PeerCase{"HalfCloseAfterSending", PeerEnd::HalfCloseAfterSending},
                                           PeerCase{"HalfCloseAtOnce", PeerEnd::HalfCloseAtOnce}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
