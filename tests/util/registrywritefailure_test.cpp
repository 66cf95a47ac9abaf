#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/processlimits.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"
#include "tests/support/storelockwait.h"
#include "util/generalutility.h"

namespace {

const char* const kWriteFailed = "Fatal error, unable to write registry entries. Contact your programe vendor";

// Stores that fail a write part of the way: the file store's own ways of failing.
class RegistryWriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zemtest::StoreIsAFile()) {
            GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
        }
    }

    zemtest::ScopedRegistry store;
    zemtest::MessageBoxCapture boxes;
    CGeneralUtility util;
    CString Read() { return util.ReadRegistryString("ZEMSERVER", "PORT_ID", "9000"); }
};

// The key exists and opens for writing, then setting the value fails.
TEST_F(RegistryWriteFailure, AValueThatCannotBeSetShowsTheWriteMessageAndKeepsTheOldValue) {
    ASSERT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "1234"));
    // A key kept open keeps the store's journal files in place at their size, so that only
    // the write itself meets the limit.
    zem::ScopedRegKey keepOpen;
    ASSERT_EQ(keepOpen.Open(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ), ERROR_SUCCESS);
    {
        // The first byte the store writes (its journal) fails.
        const zemtest::NoFileGrowth limit;
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "5678"));
        EXPECT_FALSE(util.WriteRegistryString("ZEMSERVER", "NEW_ONE", "1"));
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kWriteFailed, kWriteFailed}));
    EXPECT_EQ(Read(), "1234");
    EXPECT_EQ(util.ReadRegistryString("ZEMSERVER", "NEW_ONE", "absent"), "absent");
    // The failed writes left no transaction or lock behind.
    boxes.Clear();
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "4321"));
    EXPECT_EQ(Read(), "4321");
    EXPECT_TRUE(boxes.Texts().empty());
}

// Another program holds the store: the save gives up and says that it could not write,
// whether the key is there already or would have to be made, and changes nothing.
TEST_F(RegistryWriteFailure, ASaveWhileAnotherProgramHoldsTheStoreShowsTheWriteMessage) {
    ASSERT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "1234"));
    {
        const zemtest::ScopedStoreLockWait wait(std::chrono::milliseconds(100));
        zemtest::StoreHolder holder(store.StorePath(), {"BEGIN EXCLUSIVE"});
        EXPECT_FALSE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "5678"));
        EXPECT_FALSE(util.WriteRegistryString("OTHER", "PORT_ID", "5678"));
        EXPECT_EQ(Read(), "1234") << "read while the store is held";
        EXPECT_TRUE(holder.Holding());
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kWriteFailed, kWriteFailed}));
    EXPECT_EQ(Read(), "1234");
    EXPECT_FALSE(zem::RegistryKeyExists("OTHER"));
}

}  // namespace
