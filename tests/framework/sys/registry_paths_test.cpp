// The store's path as the user's file system has it: links followed to the system's limit
// on any thread, even one with a small stack, a link to a missing store made there, and a
// path that another program switches between a link and a file while it is read.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

// The store's path swapped, over and over, between a link to the store and a copy of it,
// each put in place in one step: every read finds one of the two, never a loop of links.
TEST(RegistryPathTest, APathSwitchedBetweenALinkAndAFileWhileItIsReadIsReadAsEither) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    zemtest::TempDir dir;
    const std::string target = dir.File("target.db");
    const std::string path = dir.File("registry.db");
    {
        const zemtest::ScopedEnv atTarget{"ZEMSERVER_REGISTRY", target.c_str()};
        ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9432"));
    }
    std::filesystem::copy_file(target, path);
    const zemtest::ScopedEnv atPath{"ZEMSERVER_REGISTRY", path.c_str()};
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop; ++i) {
            const std::string next = dir.File("next");
            if (i % 2 == 0) {
                zemtest::MakeLink(target, next);
            } else {
                std::filesystem::copy_file(target, next);
            }
            std::rename(next.c_str(), path.c_str());
        }
    });
    int failed = 0;
    ::testing::internal::CaptureStderr();
    for (int read = 0; read < 3000; ++read) {
        failed += zem::GetRegistryString("ZEMSERVER", "PORT_ID") == "9432" ? 0 : 1;
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    stop = true;
    swapper.join();
    EXPECT_EQ(failed, 0) << errors;
}

}  // namespace
