// Calls posted to the main thread from other threads.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/ui/dialog.h"
#include "framework/ui/mainthread.h"
#include "tests/framework/ui/windowtesting.h"

namespace zemtest {
namespace {

TEST(MainThreadTest, CallsFromWorkersRunOnTheMainThreadInTheOrderPosted) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            // i is captured by value because the loop has moved on, or ended, by the time the call
            // runs. The other captures outlive the calls, since the test pumps until all 100 have
            // run.
            AfxPostToMainThread([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                order.push_back(i);
            });
        }
    });
    // Joining first means that all 100 calls are posted before the main thread begins to serve
    // them.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(MainThreadTest, APostedCallNeverRunsInsideThePostersStack) {
    bool ran = false;
    AfxPostToMainThread([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(PumpUntil([&ran] { return ran; }));
}

TEST(MainThreadTest, ACallForAWindowObjectIsDroppedOnceTheObjectIsGone) {
    bool kept = false;
    bool dropped = false;
    CDialog stays(IDD_TEST_DIALOG);
    auto goes = std::make_unique<CDialog>(IDD_TEST_DIALOG);
    std::thread worker([&] {
        AfxPostToMainThread(goes.get(), [&dropped] { dropped = true; });
        // Posted second on purpose: calls run in the order posted, so once this one has run, the
        // turn of the one for goes has passed.
        AfxPostToMainThread(&stays, [&kept] { kept = true; });
    });
    worker.join();
    // The object goes while its call is still waiting, since nothing has been pumped yet.
    goes.reset();
    EXPECT_TRUE(PumpUntil([&kept] { return kept; }));
    EXPECT_FALSE(dropped);
}

}  // namespace
}  // namespace zemtest
