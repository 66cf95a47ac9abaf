/*
 * Checks the registry calls (create, open, set, query, delete) one at a time against a scoped
 * store, which is a file or the system registry. Tests mostly write with SetString and read back
 * with Query; each opens a key of its own, so what is compared has been through the store and not
 * through a shared handle. Tests of links, folders and permissions point ZEMSERVER_REGISTRY at
 * another path in the fixture's folder and are skipped where the store is not a file. The exact
 * status codes are part of what is checked, as callers tell a missing key from a refused one by
 * them.
 */
#include "framework/sys/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"

namespace {

// GoogleTest builds a new fixture object for each test, so keys written by one test are not there
// for the next.
class RegistryTest : public ::testing::Test {
protected:
    zemtest::ScopedRegistry store;

    // data as stored, bytes and all: a text with its terminating zero, as callers store one
    // (the system registry's 8-bit read adds the zero to a text stored without one).
    static LSTATUS SetString(const char* key, const char* name, const std::string& data, DWORD type = REG_SZ) {
        // Create rather than Open, so a test can write to a key that does not exist yet; a failure
        // to make it is returned as the result of the write.
        zem::ScopedRegKey k;
        LSTATUS rc = k.Create(HKEY_CLASSES_ROOT, key, KEY_READ | KEY_WRITE);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        // The size is that of data exactly, with no zero added: "9432" goes in as four bytes,
        // std::string("1\0", 2) as two.
        return RegSetValueEx(k.Get(), name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size()));
    }

    // Returns the first failing status and then leaves out as it was, so a test that reuses out
    // must check the status before the text.
    static LSTATUS Query(const char* key, const char* name, std::string& out, DWORD* type = nullptr) {
        zem::ScopedRegKey k;
        LSTATUS rc = k.Open(HKEY_CLASSES_ROOT, key, KEY_READ);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        BYTE buf[256];
        // Capacity on the way in, bytes stored on the way out. A value of more than 256 bytes
        // gives ERROR_MORE_DATA, which the test of small buffers relies on.
        DWORD size = sizeof buf;
        rc = RegQueryValueEx(k.Get(), name, nullptr, type, buf, &size);
        if (rc == ERROR_SUCCESS) {
            out.assign(reinterpret_cast<const char*>(buf), size);
        }
        return rc;
    }
};

TEST_F(RegistryTest, ReadOpenOfAMissingStoreFailsWithoutCreatingIt) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "ZEMSERVER", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Asking for write access does not make an open create anything; that is left to
    // RegCreateKeyEx.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "ZEMSERVER", 0, KEY_WRITE, &key), ERROR_FILE_NOT_FOUND);
    if (zemtest::StoreIsAFile()) {
        EXPECT_FALSE(zemtest::FileExists(store.StorePath()));
    }
}

// The permissions of what is at path, without following a link.
std::filesystem::perms PermissionsOf(const std::string& path) {
    // A missing path yields perms::unknown instead of an exception, so it fails the comparison
    // with the expected bits.
    return std::filesystem::symlink_status(path).permissions();
}

TEST_F(RegistryTest, CreateMakesAPrivateFolderAndFileAndEveryKeyOnThePath) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    // Neither deeper nor still exists yet, so the store has to make both folders as well as the
    // file.
    const zemtest::ScopedEnv deeper("ZEMSERVER_REGISTRY", store.Dir().File("deeper/still/registry.db").c_str());
    // One call makes three keys: CLSID, CLSID\{X} and CLSID\{X}\ProgID. The loop below opens each
    // of them, two in another case.
    ASSERT_EQ(SetString("CLSID\\{X}\\ProgID", "", "Zem"), ERROR_SUCCESS);
    using std::filesystem::perms;
    EXPECT_EQ(PermissionsOf(store.Dir().File("deeper/still/registry.db")), perms::owner_read | perms::owner_write);
    EXPECT_EQ(PermissionsOf(store.Dir().File("deeper/still")), perms::owner_all);
    for (const char* key : {"CLSID", "clsid\\{x}", "CLSID\\{X}\\PROGID"}) {
        HKEY h = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h), ERROR_SUCCESS) << key;
        RegCloseKey(h);
    }
}

TEST_F(RegistryTest, AStorePathThatIsALinkIsFollowedAndItsTargetCreated) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    const std::string target = store.Dir().File("elsewhere/registry.db");
    const std::string link = store.Dir().File("registry-link.db");
    ASSERT_TRUE(std::filesystem::create_directory(store.Dir().File("elsewhere")));
    // The link dangles at this point: the target's folder is there but the target is not, so the
    // first write has to create the file through the link.
    ASSERT_TRUE(zemtest::MakeLink(target, link));
    const zemtest::ScopedEnv linked("ZEMSERVER_REGISTRY", link.c_str());
    ASSERT_EQ(SetString("ZEMSERVER", "PORT_ID", "9432"), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    // symlink_status looks at the target itself, so a second link in its place would not pass for
    // a file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    EXPECT_EQ(PermissionsOf(target), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string out;
    ASSERT_EQ(Query("ZEMSERVER", "PORT_ID", out), ERROR_SUCCESS);
    EXPECT_EQ(out, "9432");
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndValuesKeepTypeAndBytes) {
    // The length is given because the literal holds zeros; without it the string would end after
    // the first byte.
    const std::string bytes("a\0b\xff\0\0", 6);
    ASSERT_EQ(SetString("ZemServer", "Port_Id", bytes, REG_MULTI_SZ), ERROR_SUCCESS);
    std::string out;
    DWORD type = 0;
    ASSERT_EQ(Query("ZEMSERVER", "PORT_ID", out, &type), ERROR_SUCCESS);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // Writing under another spelling replaces the value rather than adding one.
    const std::string text("x\0", 2);
    // The second write is shorter and of another type, so bytes or a type left over from the first
    // would show in the comparisons below.
    ASSERT_EQ(SetString("zemserver", "port_id", text), ERROR_SUCCESS);
    ASSERT_EQ(Query("ZEMSERVER", "PORT_ID", out, &type), ERROR_SUCCESS);
    EXPECT_EQ(out, text);
    EXPECT_EQ(type, REG_SZ);
}

TEST_F(RegistryTest, QueryReportsMissingValuesAndSmallBuffers) {
    // 299 letters and a zero make 300 bytes, more than the 256 that Query offers.
    ASSERT_EQ(SetString("K", "big", std::string(299, 'x') + '\0'), ERROR_SUCCESS);
    std::string out;
    EXPECT_EQ(Query("K", "absent", out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query("K", "big", out), ERROR_MORE_DATA);
    zem::ScopedRegKey k;
    ASSERT_EQ(k.Open(HKEY_CLASSES_ROOT, "K", KEY_READ), ERROR_SUCCESS);
    DWORD size = 0;
    // With no buffer the call only reports the size, and that counts as success, not as
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryValueEx(k.Get(), "big", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 300u);
}

TEST_F(RegistryTest, ReadHandlesCannotWrite) {
    ASSERT_EQ(SetString("K", "v", std::string("1\0", 2)), ERROR_SUCCESS);
    zem::ScopedRegKey k;
    ASSERT_EQ(k.Open(HKEY_CLASSES_ROOT, "K", KEY_READ), ERROR_SUCCESS);
    // Two bytes, as the literal's own terminating zero is part of the value.
    EXPECT_EQ(RegSetValueEx(k.Get(), "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2), ERROR_ACCESS_DENIED);
    // A key created (or found) with read access only is no more writable than one opened so.
    zem::ScopedRegKey created;
    ASSERT_EQ(created.Create(HKEY_CLASSES_ROOT, "K", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(created.Get(), "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(created.Get(), "v"), ERROR_ACCESS_DENIED);
    std::string out;
    // Read back through a new handle, to show that the refused calls left the first value in
    // place.
    ASSERT_EQ(Query("K", "v", out), ERROR_SUCCESS);
    EXPECT_EQ(out, std::string("1\0", 2));
}

TEST_F(RegistryTest, StoreBehindARegularFileCannotBeCreated) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << zemtest::kStoreIsTheRegistry;
    }
    const std::string blocker = store.Dir().File("plainfile");
    std::ofstream(blocker) << "not a folder";
    // The path runs through a regular file, so no folder can be made there. Creating is then
    // refused with ERROR_ACCESS_DENIED, while opening just finds nothing.
    const zemtest::ScopedEnv blocked("ZEMSERVER_REGISTRY", (blocker + "/registry.db").c_str());
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "ZEMSERVER", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "ZEMSERVER", 0, KEY_WRITE, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyItsValuesAndSubkeysOnly) {
    ASSERT_EQ(SetString("CLSID\\{A}", "", "a"), ERROR_SUCCESS);
    ASSERT_EQ(SetString("CLSID\\{A}\\LocalServer32", "", "/bin/x"), ERROR_SUCCESS);
    // CLSID\{A}x begins with the text CLSID\{A} but is no subkey of it, so the removal must match
    // up to a separator and not by prefix alone.
    ASSERT_EQ(SetString("CLSID\\{A}x", "", "sibling with the same prefix"), ERROR_SUCCESS);
    ASSERT_EQ(SetString("CLSID\\{B}", "", "b"), ERROR_SUCCESS);
    zem::ScopedRegKey clsid;
    ASSERT_EQ(clsid.Open(HKEY_CLASSES_ROOT, "CLSID", KEY_READ | KEY_WRITE), ERROR_SUCCESS);
    // The name is relative to the open CLSID key, and its lower case must still find {A}.
    EXPECT_EQ(RegDeleteTree(clsid.Get(), "{a}"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(clsid.Get(), "{a}"), ERROR_FILE_NOT_FOUND);
    std::string out;
    EXPECT_EQ(Query("CLSID\\{A}", "", out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query("CLSID\\{A}\\LocalServer32", "", out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query("CLSID\\{A}x", "", out), ERROR_SUCCESS);
    EXPECT_EQ(Query("CLSID\\{B}", "", out), ERROR_SUCCESS);
}

TEST_F(RegistryTest, NamesThatLookLikeSqlOrPatternsAreJustNames) {
    // In memory this holds a single backslash, so it is a path of two parts, with a quote in the
    // first and the wildcards of LIKE in the second.
    const char* hostile = "x' OR '1'='1\\%_";
    ASSERT_EQ(SetString("A%", "v'); DROP TABLE vals; --", "1"), ERROR_SUCCESS);
    // As a LIKE pattern A% would match Ab too; this key must outlive the removal of A% below.
    ASSERT_EQ(SetString("Ab", "v", "2"), ERROR_SUCCESS);
    std::string out;
    EXPECT_EQ(Query("A%", "v'); DROP TABLE vals; --", out), ERROR_SUCCESS);
    EXPECT_EQ(Query(hostile, "v", out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "A%"), ERROR_SUCCESS);
    EXPECT_EQ(Query("Ab", "v", out), ERROR_SUCCESS);
}

TEST_F(RegistryTest, EmptyNamesInsideAPathAreRefused) {
    if (!zemtest::StoreIsAFile()) {
        GTEST_SKIP() << "the system registry has path rules of its own: it takes a\\\\b and refuses \\a with "
                        "ERROR_BAD_PATHNAME";
    }
    HKEY key = nullptr;
    // The empty part is in the middle, at the start and at the end in turn.
    for (const char* path : {"a\\\\b", "\\a", "a\\"}) {
        EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_INVALID_PARAMETER)
            << path;
    }
}

}  // namespace
