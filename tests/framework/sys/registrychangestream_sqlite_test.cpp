// The store file's stream of change batches, which an import of a whole store writes
// through. The stream is the SQLite backend's own (the registry has no such transaction),
// so this file is built on Linux only.

#include <gtest/gtest.h>

#include "framework/sys/registry.h"
#include "framework/sys/registrychangestream_sqlite.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"
#include "tests/support/storesnapshot.h"

namespace {

using zem::RegistryChanges;
using zemtest::StoreSnapshot;

class RegistryChangeStreamTest : public ::testing::Test {
protected:
    zemtest::ScopedRegistry store;

    void SetUp() override {
        ASSERT_EQ(zem::ApplyRegistryChanges(RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "9000")),
                  ERROR_SUCCESS);
    }
};

// Batches of a stream are one transaction: nothing is seen before the commit, and a batch
// that fails takes the ones before it along.
TEST_F(RegistryChangeStreamTest, AStreamOfBatchesIsOneTransaction) {
    {
        zem::RegistryChangeStream stream;
        ASSERT_EQ(stream.Apply(RegistryChanges().DeleteTree("ZEMSERVER").SetString("Streamed\\A", "", "1")),
                  ERROR_SUCCESS);
        ASSERT_EQ(stream.Apply(RegistryChanges()
                                   .SetStringIfKeyAbsent("Streamed\\A", "", "not written")
                                   .SetString("Streamed\\A\\B", "", "2")),
                  ERROR_SUCCESS);
        EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), "9000") << "seen before the commit";
        EXPECT_FALSE(zem::RegistryKeyExists("Streamed"));
        ASSERT_EQ(stream.Commit(), ERROR_SUCCESS);
    }
    EXPECT_FALSE(zem::RegistryKeyExists("ZEMSERVER"));
    EXPECT_EQ(zem::GetRegistryString("Streamed\\A"), "1");
    EXPECT_EQ(zem::GetRegistryString("Streamed\\A\\B"), "2");

    zemtest::RefuseStoreInserts(store.StorePath(), "NEW.path = 'Refused'");
    const auto refusing = StoreSnapshot();
    zem::RegistryChangeStream stream;
    ASSERT_EQ(stream.Apply(RegistryChanges().DeleteTree("Streamed").SetString("Kept", "", "x")), ERROR_SUCCESS);
    EXPECT_EQ(stream.Apply(RegistryChanges().SetString("Refused", "", "x")), ERROR_CANTWRITE);
    EXPECT_EQ(stream.Apply(RegistryChanges().SetString("After", "", "x")), ERROR_CANTWRITE);
    EXPECT_EQ(stream.Commit(), ERROR_CANTWRITE);
    EXPECT_EQ(StoreSnapshot(), refusing);
    EXPECT_TRUE(zem::RegistryKeyExists("Streamed"));
}

}  // namespace
