#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/forkedchild.h"
#include "tests/support/loopback.h"
#include "tests/support/processlimits.h"
#include "tests/support/waituntil.h"

namespace {

// The server runs in a copy of the test process whose descriptors are all used up:
// connections wait in the backlog, the listener must back off instead of spinning on the
// failing accept, and take them once descriptors are free again.
TEST_F(ServerTest, ListenerStaysNearIdleWhileOutOfDescriptorsAndRecovers) {
    if (!zemtest::CanFork()) {
        GTEST_SKIP() << zemtest::kNoFork;
    }
    StorePort("0");
    zemtest::ForkedChild child([](zemtest::ForkedChild& parent) {
        TestOwner childOwner;
        if (!StartServer(&childOwner) || !zemtest::WaitUntil([] { return ListeningPort() != 0; })) {
            return 2;
        }
        // One connection served first: the sanitizers' runtime checks each new dynamic type
        // once, through a pipe, which it could not make once the descriptors are gone.
        {
            zemtest::LoopbackClient first(ListeningPort());
            if (!first.Connected() || !zemtest::WaitUntil([] { return RecordedPairs() == 1; })) {
                return 4;
            }
        }
        if (!zemtest::WaitUntil([] { return RecordedPairs() == 0; })) {
            return 5;
        }
        zemtest::DescriptorsUsedUp usedUp(64);
        int go = 0;
        if (!parent.Send(ListeningPort()) || !parent.Receive(go)) {
            return 3;
        }
        usedUp.Free();
        const bool recovered = zemtest::WaitUntil([] { return RecordedPairs() == 3; });
        StopServer(&childOwner);
        return recovered ? 0 : 1;
    });
    int port = 0;
    ASSERT_TRUE(child.Receive(port));
    std::vector<std::unique_ptr<zemtest::LoopbackClient>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<zemtest::LoopbackClient>(port));
        ASSERT_TRUE(waiting.back()->Connected());
    }
    // Let the listener meet the failing accepts for a second: a loop that retried at once
    // would use the whole of it.
    const long before = child.CpuMilliseconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(child.CpuMilliseconds() - before, 250) << "the listener spun while out of descriptors";
    ASSERT_TRUE(child.Send(1));
    EXPECT_EQ(child.Wait(), 0) << "the waiting connections were not taken once descriptors were free";
}

}  // namespace
