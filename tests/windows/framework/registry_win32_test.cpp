// The store on Windows is the real registry, here under a key of each test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/sys/registry.h"
#include "framework/sys/registry_win32.h"
#include "framework/sys/registrystrings.h"
#include "tests/support/scopedregistry.h"
#include "tests/windows/support/wintest.h"

namespace {

// Runs sets of registry changes and reads their results back through HKEY_CLASSES_ROOT, which the
// scoped root points at a key of the test's own for as long as the fixture lives. Put writes one
// raw value as a set with a single change, and Tree reads a key with all below it as a list that
// compares with ==. The later tests build on this: they take a Tree before and after a set and
// compare the two to show that a failed set left no trace.
class RegistryWin32Test : public ::testing::Test {
protected:

    // The data is stored byte for byte, so callers pass the terminating null of a string
    // themselves. A failed ASSERT here leaves only Put, and the test that called it goes on.
    static void Put(const std::string& key, const std::string& name, DWORD type, const std::string& data) {
        ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().SetValue(key, name, type, data)), ERROR_SUCCESS);
    }
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    // After a failed read the test goes on with whatever the list holds.
    static std::vector<zem::RegistryKeyContents> Tree(const std::string& key) {
        std::vector<zem::RegistryKeyContents> out;
        EXPECT_EQ(zem::ReadRegistryKeys(key, true, out), ERROR_SUCCESS);
        return out;
    }

    zemtest::ScopedRegistry root;
};

TEST_F(RegistryWin32Test, WritesLandWhereReadsThroughTheRootFindThem) {
    // Wine runs every program elevated, so only the machine's classes are exercised here.
    EXPECT_TRUE(zem::RegistryWritesGoToMachine());
    EXPECT_EQ(RegistryStorePath(), "HKEY_CLASSES_ROOT");
    ASSERT_TRUE(zem::SetRegistryString("ZEMSERVER", "PORT_ID", "9100"));
    // Written as ZEMSERVER and PORT_ID, read in lower case: key and value names match without
    // regard to case.
    EXPECT_EQ(zem::GetRegistryString("zemserver", "port_id"), "9100");
    EXPECT_TRUE(zem::RegistryKeyExists("ZemServer"));
    // The test's own key holds it, nothing outside.
    HKEY key = nullptr;
    // This goes through HKEY_CURRENT_USER and the store path rather than the classes root, so it
    // finds the key only if the write really landed below the test's own key.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, (root.StorePath() + "\\ZEMSERVER").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

TEST_F(RegistryWin32Test, ValuesKeepTypeAndBytesAndSmallBuffersAreTold) {
    // The length is given because the bytes contain nulls. Without it the string would end at the
    // first one and be empty.
    const std::string binary("\0\1\2\0", 4);
    const std::string multi("a\0b\0\0", 5);
    Put("K", "bin", REG_BINARY, binary);
    Put("K", "multi", REG_MULTI_SZ, multi);
    // Eight bytes: the seven letters and the terminating null, which is part of the stored value.
    Put("K", "", REG_SZ, std::string("default\0", 8));
    zem::ScopedRegKey key;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, "k", KEY_READ), ERROR_SUCCESS);
    DWORD type = REG_NONE;
    BYTE small[2];
    DWORD size = sizeof small;
    // Two bytes of room for a value of four: the call fails, but size changes from 2 to 4, so a
    // caller can learn what to allocate.
    EXPECT_EQ(RegQueryValueEx(key.Get(), "BIN", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueEx(key.Get(), "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    const auto tree = Tree("K");
    ASSERT_EQ(tree.size(), 1u);
    // The unnamed value comes first, then the others by name. The stored null is still in the data
    // here, whereas GetRegistryString below returns the text without it.
    EXPECT_EQ(tree[0].values, (std::vector<zem::RegistryValue>{{"", REG_SZ, std::string("default\0", 8)},
                                                               {"bin", REG_BINARY, binary},
                                                               {"multi", REG_MULTI_SZ, multi}}));
    EXPECT_EQ(zem::GetRegistryString("K"), "default");
}

TEST_F(RegistryWin32Test, ReadsKeysParentsFirstSiblingsInNameOrderWithoutCase) {
    // Made out of order on purpose. T and T\A are never created by themselves; they come into
    // being as parents of the deeper keys.
    for (const char* key : {"T\\b", "T\\A\\z", "T\\a2", "T\\A\\Y"}) {
        ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().CreateKey(key)), ERROR_SUCCESS);
    }
    std::vector<std::string> paths;
    for (const auto& key : Tree("T")) {
        paths.push_back(key.path);
    }
    // Depth first: Y and z follow their parent A before its sibling a2 is listed.
    EXPECT_EQ(paths, (std::vector<std::string>{"T", "T\\A", "T\\A\\Y", "T\\A\\z", "T\\a2", "T\\b"}));
    std::vector<std::string> names;
    // Only the direct subkeys, as bare names in the spelling they were created with; Y and z below
    // A are not among them.
    ASSERT_EQ(zem::ReadRegistrySubkeyNames("T", names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a2", "b"}));
    std::vector<zem::RegistryKeyContents> missing;
    // An absent key is an error, not an empty list.
    EXPECT_EQ(zem::ReadRegistryKeys("T\\none", true, missing), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryWin32Test, ASetAppliesInOrderEachChangeSeeingTheOnesBefore) {
    Put("Old", "v", REG_SZ, std::string("1\0", 2));
    // New\Sub brings New into being, so the conditional write to New is skipped while the one to
    // Other is made. Old has lost its only value by the time it is tested for emptiness and goes;
    // New still holds Sub and stays. Deleting what is absent counts as success, or the set would
    // fail at its end.
    ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges()
                                            .SetString("New\\Sub", "a", "x")
                                            .SetStringIfKeyAbsent("New", "b", "not set: the key exists now")
                                            .SetStringIfKeyAbsent("Other", "c", "set")
                                            .DeleteValue("Old", "v")
                                            .DeleteKeyIfEmpty("Old")
                                            .DeleteKeyIfEmpty("New")
                                            .DeleteValue("Absent", "x")
                                            .DeleteTree("Absent")),
              ERROR_SUCCESS);
    EXPECT_EQ(zem::GetRegistryString("New\\Sub", "a"), "x");
    EXPECT_EQ(zem::GetRegistryString("New", "b"), std::nullopt);
    EXPECT_EQ(zem::GetRegistryString("Other", "c"), "set");
    EXPECT_FALSE(zem::RegistryKeyExists("Old"));
    EXPECT_TRUE(zem::RegistryKeyExists("New"));
}

TEST_F(RegistryWin32Test, ASetThatFailsPartWayIsRolledBack) {
    Put("Keep", "v", REG_SZ, std::string("old\0", 4));
    Put("Keep", "gone", REG_DWORD, std::string("\1\0\0\0", 4));
    Put("Tree\\Sub", "w", REG_SZ, std::string("w\0", 2));
    Put("Tree", "t", REG_SZ, std::string("t\0", 2));
    Put("Leaf", "l", REG_SZ, std::string("l\0", 2));
    const auto before = Tree("");
    // The registry refuses a lasting key below a volatile one (1021): the last change
    // fails after every other kind of change has been made.
    HKEY volatileKey = nullptr;
    // Made with the Windows call directly to pass REG_OPTION_VOLATILE. Closing the handle does not
    // remove the key.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CLASSES_ROOT, "Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &volatileKey, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(volatileKey);
    // Taken after the volatile key is made, since the rollback must return to the state just
    // before the set, and that includes this key.
    const auto withVolatile = Tree("");
    // Keep's value v is changed twice, first to "new" and then deleted with the rest. Undoing must
    // therefore arrive at "old", not stop at "new".
    EXPECT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges()
                                            .SetString("Fresh\\Deep\\Key", "a", "x")
                                            .SetString("Keep", "v", "new")
                                            .DeleteValue("Keep", "gone")
                                            .DeleteTree("Tree")
                                            .DeleteValues("Keep")
                                            .DeleteKeyIfEmpty("Leaf")
                                            .CreateKey("Volatile\\Child")),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(Tree(""), withVolatile);
    EXPECT_FALSE(zem::RegistryKeyExists("Fresh"));
    // Guards the comparison above: the two trees differ by the volatile key alone, so a Tree that
    // missed keys or came back empty would be noticed here.
    EXPECT_NE(before, withVolatile);
}

TEST_F(RegistryWin32Test, PathsThatBreakTheNameRulesAndTheRootsRemovalAreRefusedWhole) {
    for (const char* path : {"\\lead", "trail\\", "dou\\\\ble"}) {
        // Each set starts with a valid change, so the check for "ok" at the end shows that a bad
        // path later in a set also keeps the earlier changes from lasting.
        EXPECT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().CreateKey("ok").CreateKey(path)),
                  ERROR_INVALID_PARAMETER)
            << path;
        std::vector<zem::RegistryKeyContents> out;
        EXPECT_EQ(zem::ReadRegistryKeys(path, false, out), ERROR_INVALID_PARAMETER) << path;
    }
    // The empty path means the root itself. It can be read, as Tree("") does elsewhere, but not
    // deleted.
    EXPECT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().CreateKey("ok").DeleteTree("")),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(zem::RegistryKeyExists("ok"));
}

TEST_F(RegistryWin32Test, AScopedKeyIsReplacedOnlyByASuccessfulOpen) {
    zem::ScopedRegKey key;
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "A\\B", KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    const HKEY held = key.Get();
    EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "missing", KEY_READ), ERROR_FILE_NOT_FOUND);
    // The failed open must neither close nor replace the handle already held.
    EXPECT_EQ(key.Get(), held);
    DWORD disposition = 0;
    // Other case, same key: the disposition says opened, not created.
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "a\\b", KEY_READ, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

}  // namespace
