// The class's and the type library's registration, written through the real registry into
// a classes root of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/ole/oleregistration.h"
#include "framework/ole/typelib.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/windows/ole/comsrv.h"
#include "tests/windows/support/winprocess.h"
#include "tests/windows/support/winregistrydacl.h"
#include "tests/windows/support/winregistryexport.h"
#include "tests/support/scopedregistry.h"
#include "tests/windows/support/wintest.h"

namespace {

// Registers a test class and a type library in a classes root that lasts for one test, then checks
// the keys and values left behind. The class tests cover writing, keeping names already present,
// quoting, and a return to the earlier state after a refused write or on request. For the last two
// they export both of the class's keys before and after and compare the exports. The type library
// tests need the built comsrv.exe next to the tests, as the library is loaded from it.
const std::string kClassKey = "CLSID\\" + zem::GuidToString(CLSID_ZemServerTest);
const std::string kProgId = kZemServerTestProgId;

// Gives the expected LocalServer32 value. The Windows call returns 0 when the file does not exist
// and the needed size when the buffer is too small; in both cases the path comes back unchanged.
std::string ShortPath(const std::string& path) {
    char shortPath[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return length != 0 && length < MAX_PATH ? std::string(shortPath, length) : path;
}

struct ServerClassRegistration : ::testing::Test {
    zemtest::ScopedRegistry root;
    // The name is appended without a separator, so the folder has to end in one.
    const std::string server = zemtest::ProgramFolder() + kZemServerTestExe;
};

TEST_F(ServerClassRegistration, WritesTheTableWithTheServersShortPathAndRemovesItsTwoKeys) {
    // A neighbour under CLSID, read again after the removal to show that only this class's key is
    // deleted and not the whole branch.
    ASSERT_TRUE(zem::SetRegistryString("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "Another"));
    ASSERT_TRUE(zem::RegisterServerClass(CLSID_ZemServerTest, kProgId, server));

    const std::string classId = zem::GuidToString(CLSID_ZemServerTest);
    struct Entry {
        std::string key;
        std::string value;
    };
    // Each value is the unnamed one of its key. The two CLSID and ProgID entries point at each
    // other, so COM can go from the name to the class and back.
    const Entry entries[] = {
        {kProgId, kProgId},
        {kProgId + "\\CLSID", classId},
        {kClassKey, kProgId},
        {kClassKey + "\\ProgID", kProgId},
        {kClassKey + "\\InprocHandler32", "ole32.dll"},
        {kClassKey + "\\LocalServer32", ShortPath(server)},
    };
    for (const Entry& entry : entries) {
        EXPECT_EQ(zem::GetRegistryString(entry.key), entry.value) << entry.key;
    }

    ASSERT_TRUE(zem::UnregisterServerClass(CLSID_ZemServerTest, kProgId));
    EXPECT_FALSE(zem::RegistryKeyExists(kProgId));
    EXPECT_FALSE(zem::RegistryKeyExists(kClassKey));
    EXPECT_EQ(zem::GetRegistryString("CLSID\\{00000000-0000-0000-0000-000000000001}"), "Another");
    // Removing a class that is not registered succeeds, unlike the second removal of the type
    // library further down.
    EXPECT_TRUE(zem::UnregisterServerClass(CLSID_ZemServerTest, kProgId)) << "nothing left to remove";
}

// The display names of both keys survive a registration, but the server path has to follow the
// program, or COM would go on starting the old one.
TEST_F(ServerClassRegistration, KeepsTheNamesAlreadyThereAndRewritesTheServer) {
    ASSERT_TRUE(zem::SetRegistryString(kProgId, "", "Named by hand"));
    ASSERT_TRUE(zem::SetRegistryString(kClassKey, "", "Named by hand"));
    ASSERT_TRUE(zem::SetRegistryString(kClassKey + "\\LocalServer32", "", "C:\\old\\server.exe"));
    ASSERT_TRUE(zem::RegisterServerClass(CLSID_ZemServerTest, kProgId, server));
    EXPECT_EQ(zem::GetRegistryString(kProgId), "Named by hand");
    EXPECT_EQ(zem::GetRegistryString(kClassKey), "Named by hand");
    EXPECT_EQ(zem::GetRegistryString(kClassKey + "\\LocalServer32"), ShortPath(server));
}

TEST_F(ServerClassRegistration, AServerPathWithABlankAndNoShortFormIsQuoted) {
    // The folder must not exist on the machine: with no file there is no short path, and the long
    // one with its blanks is used.
    const std::string missing = "C:\\No Such Folder\\zemserver.exe";
    ASSERT_TRUE(zem::RegisterServerClass(CLSID_ZemServerTest, kProgId, missing));
    // COM runs this value as a command line. Without the quotes it could be cut at the first
    // blank, after C:\No.
    EXPECT_EQ(zem::GetRegistryString(kClassKey + "\\LocalServer32"), '"' + missing + '"');
}

TEST_F(ServerClassRegistration, AKeyThatRefusesWritingFailsItAndLeavesThePreviousOneWhole) {
    // All three values differ from what a registration would write, so a partly made one shows up
    // in the comparison.
    ASSERT_TRUE(zem::SetRegistryString(kProgId + "\\CLSID", "", "{00000000-0000-0000-0000-000000000002}"));
    ASSERT_TRUE(zem::SetRegistryString(kClassKey + "\\ProgID", "", "Older.Name"));
    ASSERT_TRUE(zem::SetRegistryString(kClassKey + "\\LocalServer32", "", "C:\\old\\server.exe"));
    const std::vector<std::string> touched{kProgId, kClassKey};
    const auto before = zemtest::ExportClasses(touched);
    {
        // Only LocalServer32 refuses writing. The ProgID key could be written, yet it too must end
        // up as it was.
        zemtest::ReadOnlyKey refusing(HKEY_CLASSES_ROOT, kClassKey + "\\LocalServer32");
        ASSERT_TRUE(refusing.Ok());
        EXPECT_FALSE(zem::RegisterServerClass(CLSID_ZemServerTest, kProgId, server));
        // Compared while the key still refuses, so putting things back cannot depend on writing to
        // it.
        EXPECT_EQ(zemtest::ExportClasses(touched), before);
    }
}

TEST_F(ServerClassRegistration, ARecordPutsTheClassBackAsItWasBeforeItsFirstChange) {
    ASSERT_TRUE(zem::SetRegistryString(kClassKey + "\\LocalServer32", "", "C:\\old\\server.exe"));
    const std::vector<std::string> touched{kProgId, kClassKey};
    const auto before = zemtest::ExportClasses(touched);
    {
        // The record has to exist before the first change. Registering replaces the old server
        // path and unregistering then deletes both keys; PutBack must undo both steps and restore
        // C:\old\server.exe, not the state in between.
        zem::RegistrationRecord record;
        ASSERT_TRUE(zem::RegisterServerClass(CLSID_ZemServerTest, kProgId, server));
        ASSERT_TRUE(zem::UnregisterServerClass(CLSID_ZemServerTest, kProgId));
        ASSERT_TRUE(record.PutBack());
    }
    EXPECT_EQ(zemtest::ExportClasses(touched), before);
    {
        // Going out of scope undoes nothing: without a call to PutBack the registration stays.
        zem::RegistrationRecord kept;
        ASSERT_TRUE(zem::RegisterServerClass(CLSID_ZemServerTest, kProgId, server));
    }
    EXPECT_EQ(zem::GetRegistryString(kClassKey + "\\LocalServer32"), ShortPath(server)) << "kept without PutBack";
}

TEST(ProgIdRule, AcceptsDottedNamesOnly) {
    struct Case {
        const char* progId;
        bool valid;
    };
    // The rows ask for at least two parts with a dot between them. No part may be empty or start
    // with a digit, and hyphens, blanks and backslashes are refused. A backslash would otherwise
    // make the name a path of two registry keys.
    const Case cases[] = {
        {"ZemServer.Application", true},
        {"A.B.C", true},
        {"_a.b1", true},
        {"ZemServer", false},
        {"ZemServer.", false},
        {".A", false},
        {"A..B", false},
        {"A.1B", false},
        {"A.B-C", false},
        {"A.B C", false},
        {"A\\B.C", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zem::IsValidProgId(c.progId), c.valid) << c.progId;
    }
    // The limit is 255 characters in all: "A." and 253 more are accepted, one further is refused.
    EXPECT_TRUE(zem::IsValidProgId("A." + std::string(253, 'b')));
    EXPECT_FALSE(zem::IsValidProgId("A." + std::string(254, 'b')));
}

// Adds nothing to the fixture; it gives the type library tests a suite name of their own with the
// same root and server path.
struct TypeLibRegistration : ServerClassRegistration {};

TEST_F(TypeLibRegistration, RegistersTheLibraryOfAProgramAndRemovesItAgain) {
    const std::string libKey = "TypeLib\\" + zem::GuidToString(LIBID_ZemServer);
    const std::string interfaceKey = "Interface\\" + zem::GuidToString(IID_IZemServer);

    // The file is there and holds a library, but the id asked for is an interface's. The mismatch
    // must fail without writing the real library's key.
    EXPECT_FALSE(AfxOleRegisterTypeLib(nullptr, IID_IZemServer, server.c_str())) << "another library's id";
    EXPECT_FALSE(zem::RegistryKeyExists(libKey));
    EXPECT_FALSE(AfxOleRegisterTypeLib(nullptr, LIBID_ZemServer, "C:\\no\\such.exe"));

    ASSERT_TRUE(AfxOleRegisterTypeLib(nullptr, LIBID_ZemServer, server.c_str()));
    EXPECT_TRUE(zem::IsTypeLibRegistered(LIBID_ZemServer, 1, 0));
    EXPECT_EQ(zem::GetRegistryString(libKey + "\\1.0"), "ZemServer");
    // The platform key is the program's own architecture's.
    const char* const platform = sizeof(void*) == 8 ? "win64" : "win32";
    // The full path as passed in, not the short form that LocalServer32 gets. The 0 in the key is
    // the language, neutral here, and 1.0 is the library's version.
    EXPECT_EQ(zem::GetRegistryString(libKey + "\\1.0\\0\\" + platform), server);
    EXPECT_EQ(zem::GetRegistryString(interfaceKey), "IZemServer");
    EXPECT_EQ(zem::GetRegistryString(interfaceKey + "\\TypeLib"), zem::GuidToString(LIBID_ZemServer));

    // Version 1.0, language 0, the same as registered above. As no other version is present, the
    // library's whole key goes, and the interface's key with it.
    ASSERT_TRUE(AfxOleUnregisterTypeLib(LIBID_ZemServer, 1, 0, 0));
    EXPECT_FALSE(zem::IsTypeLibRegistered(LIBID_ZemServer, 1, 0));
    EXPECT_FALSE(zem::RegistryKeyExists(libKey));
    EXPECT_FALSE(zem::RegistryKeyExists(interfaceKey));
    EXPECT_FALSE(AfxOleUnregisterTypeLib(LIBID_ZemServer, 1, 0, 0)) << "nothing left to remove";
}

}  // namespace
