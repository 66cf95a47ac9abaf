// Several changes as one transaction, and reads of whole keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/files.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"
#include "tests/support/storesnapshot.h"

namespace {

using zem::ApplyRegistryChanges;
using zem::RegistryChanges;
using zemtest::StoreSnapshot;

// Every test starts from the same four keys: ZEMSERVER, CLSID, CLSID\{A} and
// CLSID\{A}\LocalServer32, the last two and ZEMSERVER each with one value.
class RegistryTransactionTest : public ::testing::Test {
protected:
    zemtest::ScopedRegistry store;

    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with half
        // of these keys.
        ASSERT_EQ(ApplyRegistryChanges(RegistryChanges()
                                           .SetString("ZEMSERVER", "PORT_ID", "9000")
                                           .SetString("CLSID\\{A}", "", "A")
                                           .SetString("CLSID\\{A}\\LocalServer32", "", "/old")),
                  ERROR_SUCCESS);
    }
};

TEST_F(RegistryTransactionTest, AppliesEveryChangeInOrderEachSeeingTheOnesBefore) {
    RegistryChanges changes;
    // The order matters: SetStringIfKeyAbsent writes to CLSID\{A} only because DeleteTree took it
    // away just before, and skips ZEMSERVER because that key is still there. Removing a value from
    // a key that does not exist is no error and does not stop the set.
    changes.DeleteTree("CLSID\\{A}")
        .SetStringIfKeyAbsent("CLSID\\{A}", "", "written: the key went just before")
        .SetStringIfKeyAbsent("ZEMSERVER", "", "not written: the key is there")
        .SetValue("New\\Deep", "bin", REG_BINARY, std::string("\0\1", 2))
        .CreateKey("Empty\\Key")
        .DeleteValue("ZEMSERVER", "port_id")
        .DeleteValue("Nowhere", "nothing")
        .DeleteKeyIfEmpty("New")
        .DeleteKeyIfEmpty("Empty\\Key");
    ASSERT_EQ(ApplyRegistryChanges(changes), ERROR_SUCCESS);
    EXPECT_EQ(zem::GetRegistryString("CLSID\\{A}"), "written: the key went just before");
    EXPECT_FALSE(zem::RegistryKeyExists("CLSID\\{A}\\LocalServer32"));
    // Without a value name the key's unnamed value is read; nothing here means that the
    // conditional write was skipped.
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER"), std::nullopt);
    EXPECT_EQ(zem::GetRegistryString("ZEMSERVER", "PORT_ID"), std::nullopt);
    EXPECT_TRUE(zem::RegistryKeyExists("New\\Deep")) << "a key with subkeys stays";
    // Removing Empty\Key does not climb to its parent, though Empty has no subkeys left.
    EXPECT_TRUE(zem::RegistryKeyExists("Empty"));
    EXPECT_FALSE(zem::RegistryKeyExists("Empty\\Key"));
}

TEST_F(RegistryTransactionTest, AnEmptyRootIsNotAKeyToRemove) {
    // Takes away both top keys that SetUp made, then gives the root an unnamed value by which its
    // survival can be seen.
    ASSERT_EQ(
        ApplyRegistryChanges(RegistryChanges().DeleteTree("ZEMSERVER").DeleteTree("CLSID").SetString("", "", "root")),
        ERROR_SUCCESS);
    // For the root this is a success that does nothing, unlike DeleteTree with an empty path,
    // which is refused as ERROR_INVALID_PARAMETER.
    ASSERT_EQ(ApplyRegistryChanges(RegistryChanges().DeleteKeyIfEmpty("")), ERROR_SUCCESS);
    EXPECT_EQ(zem::GetRegistryString(""), "root");
}

TEST_F(RegistryTransactionTest, ASetThatCannotBeDoneWholeChangesNothing) {
    // One snapshot serves all the cases, since each must leave the store as it found it.
    const auto before = StoreSnapshot();
    struct Case {
        const char* name;
        RegistryChanges changes;
        LSTATUS status;
    };
    // The bad change comes last in each set, after a valid one that would turn PORT_ID from 9000
    // into 1, so a set applied in part shows in the snapshot. The value name of nine bytes is
    // PORT_ID, a zero and an x; cut at the zero it would overwrite PORT_ID.
    std::vector<Case> cases = {
        {"a key name with an empty part at the end",
         RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "1").SetString("a\\\\b", "", "x"),
         ERROR_INVALID_PARAMETER},
        {"the root to go", RegistryChanges().SetString("ZEMSERVER", "PORT_ID", "1").DeleteTree(""),
         ERROR_INVALID_PARAMETER},
        {"a value name holding a zero character",
         RegistryChanges()
             .SetString("ZEMSERVER", "PORT_ID", "1")
             .SetString("ZEMSERVER", std::string("PORT_ID\0x", 9), "2"),
         ERROR_INVALID_PARAMETER},
    };
    // A store that refuses a write part of the way can be made of the store file only.
    if (zemtest::StoreIsAFile()) {
        // Here the paths are all valid and the failure comes from the store itself, after a tree
        // was removed and a value replaced. Both have to be undone.
        cases.push_back({"a write the store refuses after others",
                         RegistryChanges().DeleteTree("ZEMSERVER").SetString("CLSID\\{A}", "", "B").SetString(
                             "Refused", "", "x"),
                         ERROR_CANTWRITE});
        zemtest::RefuseStoreInserts(store.StorePath(), "NEW.path = 'Refused'");
    }
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyRegistryChanges(c.changes), c.status) << c.name;
        EXPECT_EQ(StoreSnapshot(), before) << c.name;
    }
}

TEST_F(RegistryTransactionTest, RemovingFromAMissingStoreCreatesNoStore) {
    // The fixture's own store was already made by SetUp, so a second one is needed to start with
    // no file.
    zemtest::ScopedRegistry empty;
    // Removing what is not there succeeds even when there is no store at all.
    EXPECT_EQ(ApplyRegistryChanges(RegistryChanges().DeleteTree("CLSID\\{A}").DeleteValue("ZEMSERVER", "PORT_ID")),
              ERROR_SUCCESS);
    if (zemtest::StoreIsAFile()) {
        EXPECT_FALSE(zemtest::FileExists(empty.StorePath()));
    }
}

// Paths as the comparisons below take them: as spelt where the store keeps each key's own
// spelling (the file); without regard to case on Windows, whose read names the keys it
// was asked for as the caller spelt them.
std::vector<std::string> Spelling(std::vector<std::string> paths) {
    if (!zemtest::StoreIsAFile()) {
        for (std::string& path : paths) {
            // The parameter is unsigned char because tolower is undefined for negative values,
            // which a plain char can hold.
            std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
        }
    }
    return paths;
}

TEST_F(RegistryTransactionTest, ReadsKeysParentsFirstWithTheirSubtreesAndValuesInNameOrder) {
    // Tree\A gets its spelling from Tree\A\z, which makes it as a parent; the later writes to
    // tree\a add values but do not rename it. The names are chosen to test the order: a plain
    // comparison of bytes would put Tree\A B before Tree\A\z, as a space sorts below a backslash,
    // and so part Tree\A from its subtree.
    ASSERT_EQ(ApplyRegistryChanges(RegistryChanges()
                                       .CreateKey("Tree\\b")
                                       .CreateKey("Tree\\A B")
                                       .CreateKey("Tree\\A\\z")
                                       .CreateKey("TREE\\ab")
                                       .SetString("tree\\a", "Zed", "1")
                                       .SetString("tree\\a", "alpha", "2")
                                       .SetString("tree\\a", "", "3")),
              ERROR_SUCCESS);
    std::vector<zem::RegistryKeyContents> keys;
    ASSERT_EQ(zem::ReadRegistryKeys("TREE", true, keys), ERROR_SUCCESS);
    std::vector<std::string> paths;
    for (const auto& key : keys) {
        paths.push_back(key.path);
    }
    // Each key's path as it was spelt when the key was made, whatever the spelling asked with.
    EXPECT_EQ(Spelling(paths),
              Spelling({"Tree", "Tree\\A", "Tree\\A\\z", "Tree\\A B", "TREE\\ab", "Tree\\b"}));
    // keys[1] is Tree\A. Its values sort without regard to case: alpha comes before Zed, although
    // Z is the lower byte.
    ASSERT_EQ(keys[1].values.size(), 3u);
    EXPECT_EQ(keys[1].values[0].name, "");
    EXPECT_EQ(keys[1].values[1].name, "alpha");
    EXPECT_EQ(keys[1].values[2], (zem::RegistryValue{"Zed", REG_SZ, std::string("1\0", 2)}));

    // Without subtrees just the key itself is returned, and the six keys from the read before are
    // replaced, not added to.
    ASSERT_EQ(zem::ReadRegistryKeys("tree\\a", false, keys), ERROR_SUCCESS);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(Spelling({keys[0].path}), Spelling({"Tree\\A"}));

    std::vector<std::string> names;
    ASSERT_EQ(zem::ReadRegistrySubkeyNames("Tree", names), ERROR_SUCCESS);
    // Names of direct subkeys only, without the path: z, which lies under A, is not among them.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A B", "ab", "b"}));
    EXPECT_EQ(zem::ReadRegistryKeys("Nowhere", true, keys), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(zem::ReadRegistrySubkeyNames("a\\\\b", names), ERROR_INVALID_PARAMETER);
}

// Keys made earlier in a set are remembered so that their parents are made once; a removal
// later in the same set must make them be made again.
TEST_F(RegistryTransactionTest, AKeyRemovedInASetIsMadeAgainWithItsParentsByALaterChange) {
    // The first change makes Deep, a, b and c. DeleteTree then removes a and what is below it
    // under another spelling, so the remembered keys must be forgotten without regard to case;
    // otherwise the next change would make d alone, with no parents. Deep\x goes through the same
    // with DeleteKeyIfEmpty and y.
    ASSERT_EQ(ApplyRegistryChanges(RegistryChanges()
                                       .CreateKey("Deep\\a\\b\\c")
                                       .DeleteTree("deep\\A")
                                       .CreateKey("Deep\\a\\b\\c\\d")
                                       .SetString("Deep\\x", "v", "1")
                                       .DeleteKeyIfEmpty("DEEP\\X")
                                       .SetString("Deep\\x\\y", "v", "2")),
              ERROR_SUCCESS);
    std::vector<zem::RegistryKeyContents> keys;
    ASSERT_EQ(zem::ReadRegistryKeys("Deep", true, keys), ERROR_SUCCESS);
    std::vector<std::string> paths;
    for (const auto& key : keys) {
        paths.push_back(key.path);
    }
    // The full list is compared, so a key left without its parent, or made twice, would show.
    EXPECT_EQ(paths, (std::vector<std::string>{"Deep", "Deep\\a", "Deep\\a\\b", "Deep\\a\\b\\c", "Deep\\a\\b\\c\\d",
                                               "Deep\\x", "Deep\\x\\y"}));
}

// Names are read by their length: one the store holds with a zero byte inside (written by
// another program) is not cut short at it.
TEST_F(RegistryTransactionTest, NamesAreReadWholeWhateverBytesTheyHold) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    // Written in SQL directly, with the names built from bytes: X'4B00' followed by ey is a K, a
    // zero and ey, and X'610062' is an a, a zero and a b.
    zemtest::RunOnStore(store.StorePath(),
                        {"INSERT INTO keys(path) VALUES(CAST(X'4B00' || CAST('ey' AS BLOB) AS TEXT));",
                         "INSERT INTO vals(path, name, type, data) VALUES('ZEMSERVER', "
                         "CAST(X'610062' AS TEXT), 1, X'00');"});
    std::vector<zem::RegistryKeyContents> keys;
    // An empty path stands for the root, so this reads the whole store.
    ASSERT_EQ(zem::ReadRegistryKeys("", true, keys), ERROR_SUCCESS);
    // Needed because the loop would pass without a word if the key were missing or its name cut to
    // K.
    bool sawKey = false;
    for (const auto& key : keys) {
        sawKey = sawKey || key.path == std::string("K\0ey", 4);
        if (key.path == "ZEMSERVER") {
            // Two values: PORT_ID from SetUp and the one inserted above. The count is asserted
            // first, as the lines below index into the list.
            ASSERT_EQ(key.values.size(), 2u);
            EXPECT_EQ(key.values[1].name, "PORT_ID");
            // The inserted name comes first because a sorts before P when case is ignored; by
            // bytes it would come second.
            EXPECT_EQ(key.values[0].name, std::string("a\0b", 3));
        }
    }
    EXPECT_TRUE(sawKey);
}

}  // namespace
