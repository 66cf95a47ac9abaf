// CGeneralUtility's registry strings against the real registry.
#include <gtest/gtest.h>

#include <string>

#include "framework/sys/registry.h"
#include "tests/support/messageboxcapture.h"
#include "tests/windows/support/wintest.h"
#include "util/generalutility.h"

namespace {

// Compared as a whole with the captured text, so its spelling has to stay that of the program.
const char* const kCreateFailed = "Fatal error, unable to create registry entries. Contact your programe vendor";

// Runs each test on a classes root of its own. root is declared first, so the redirection is in
// place before the other members are built and is lifted after they are gone.
class RegistryStringWin32Test : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to the user's real
    // classes root.
    void SetUp() override { ASSERT_TRUE(root.Ok()); }

    // Stores exactly the bytes given and adds no terminator, which makes it possible to store
    // strings that lack one.
    static void StoreRaw(const std::string& bytes, DWORD type = REG_SZ) {
        zem::ScopedRegKey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, "ZEMSERVER", KEY_READ | KEY_WRITE), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key.Get(), "PORT_ID", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    // The default differs from the values the tests write, so a result of "9000" shows that the
    // read fell back.
    CString Read() { return util.ReadRegistryString("ZEMSERVER", "PORT_ID", "9000"); }

    zemtest::TestClassesRoot root;
    zemtest::MessageBoxCapture boxes;
    CGeneralUtility util;
};

TEST_F(RegistryStringWin32Test, MissingKeyOrValueGivesTheDefaultAndAWriteCreatesThem) {
    EXPECT_EQ(Read(), "9000");
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "OTHER", "x"));
    // The key exists by now but the value does not, which is the second way to reach the default.
    EXPECT_EQ(Read(), "9000");
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "1234"));
    EXPECT_EQ(Read(), "1234");
    // Registry names are compared without regard to case.
    EXPECT_EQ(util.ReadRegistryString("zemserver", "port_id", "9000"), "1234");
    EXPECT_TRUE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", ""));
    // An empty string that is stored counts as a value, so it does not give the default.
    EXPECT_EQ(Read(), "");
    EXPECT_TRUE(boxes.Texts().empty());
}

// bytes goes into the registry as it stands, any terminator included. An expected "9000" means
// that the stored value was not accepted.
struct StoredCase {
    const char* label;
    std::string bytes;
    std::string expected;
};

class StoredValuesWin32 : public RegistryStringWin32Test, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValuesWin32, ReadBackAsTheRulesSay) {
    StoreRaw(GetParam().bytes);
    EXPECT_EQ(std::string(Read().GetString()), GetParam().expected);
}

// The limit is 1024 bytes with the terminator counted. 1023 characters and a zero just fit, and
// 1023 without a zero fit once one is added, but 1024 characters need 1025 bytes and give the
// default. The last case stores the five bytes 8, 0, zero, 9, 9 and reads back only "80".
INSTANTIATE_TEST_SUITE_P(
    Lengths, StoredValuesWin32,
    ::testing::Values(StoredCase{"chars1023WithTerminator", std::string(1023, 'a') + '\0', std::string(1023, 'a')},
                      // The platform's 8-bit read needs room for the zero it adds to a string
                      // stored without one, which the 1024 bytes offered do not leave.
                      StoredCase{"chars1024WithoutTerminator", std::string(1024, 'b'), "9000"},
                      StoredCase{"chars1023WithoutTerminator", std::string(1023, 'b'), std::string(1023, 'b')},
                      StoredCase{"chars1024WithTerminator", std::string(1024, 'c') + '\0', "9000"},
                      StoredCase{"chars1025", std::string(1025, 'd'), "9000"}, StoredCase{"zeroBytes", "", ""},
                      StoredCase{"endsAtFirstZero",
                                 std::string("80\0"
                                             "99",
                                             5),
                                 "80"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RegistryStringWin32Test, AKeyTheUserMayNotWriteShowsTheCreationMessageAndKeepsItsValue) {
    StoreRaw(std::string("8000\0", 5));
    // An access list that grants nothing: the key can be neither opened nor created for
    // writing.
    HKEY key = nullptr;
    // WRITE_DAC is the only right asked for, as it is all that replacing the access list needs.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CLASSES_ROOT, "ZEMSERVER", 0, WRITE_DAC, &key), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // The bare header has room for no entry, so the list is empty and grants nobody anything.
    ACL acl;
    ASSERT_TRUE(::InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));
    ASSERT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
    ::RegCloseKey(key);

    EXPECT_FALSE(util.WriteRegistryString("ZEMSERVER", "PORT_ID", "9999"));
    // Exactly one message box is expected for the failed write.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kCreateFailed});

    // The owner may always change the access list: open again, so that the key can be
    // read and the test's root removed.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CLASSES_ROOT, "ZEMSERVER", 0, WRITE_DAC, &key), ERROR_SUCCESS);
    // A null list grants everything, unlike the empty one set before.
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    ASSERT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
    ::RegCloseKey(key);
    // The old value shows that the refused write changed nothing.
    EXPECT_EQ(Read(), "8000");
}

}  // namespace
