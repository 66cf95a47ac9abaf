// The store's path as the user's file system has it: links followed to the system's limit
// on any thread, even one with a small stack, and a link to a missing store made there.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "framework/sys/winthread.h"
#include "tests/support/files.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/tempdir.h"

namespace {

// Runs fn on a thread with a stack of 256 KiB, the size of the server's threads.
void OnASmallStack(const std::function<void()>& fn) {
    CWinThread* thread = AfxBeginThread(
        [](LPVOID pParam) -> UINT {
            (*static_cast<const std::function<void()>*>(pParam))();
            return 0;
        },
        const_cast<std::function<void()>*>(&fn), THREAD_PRIORITY_NORMAL, 256 * 1024);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    thread->Release();
}

// A chain of count links at first, each naming the next, the last naming target.
std::string LinkChain(const zemtest::TempDir& dir, int count, const std::string& target) {
    std::string next = target;
    for (int i = count; i >= 1; --i) {
        const std::string link = dir.File("link" + std::to_string(i));
        EXPECT_TRUE(zemtest::MakeLink(next, link));
        next = link;
    }
    return next;
}

TEST(RegistryPathTest, LinksAreFollowedToTheSystemsLimitOnASmallStack) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    zemtest::ScopedRegistry store;
    ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9432"));
    const struct {
        int links;
        std::optional<std::string> port;  // nothing: the store cannot be read
    } cases[] = {{1, "9432"}, {39, "9432"}, {64, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links);
        zemtest::TempDir links;
        zemtest::ScopedEnv chain{"ZEMSERVER_REGISTRY", LinkChain(links, c.links, store.StorePath()).c_str()};
        std::optional<std::string> port;
        ::testing::internal::CaptureStderr();
        OnASmallStack([&] { port = zem::GetRegistryString("ZEMSERVER", "PORT_ID"); });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(port, c.port);
    }
}

TEST(RegistryPathTest, ALinkToAMissingStoreMakesTheStoreWhereItPoints) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    zemtest::TempDir dir;
    const std::string target = dir.File("elsewhere.db");
    zemtest::ScopedEnv chain{"ZEMSERVER_REGISTRY", LinkChain(dir, 3, target).c_str()};
    OnASmallStack([] { EXPECT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "1234")); });
    EXPECT_TRUE(zemtest::FileExists(target));
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "1234");
}

}  // namespace
