// zemserver.exe as an automation server under Wine: registered in the prefix's real classes
// (COM reads no other), started by COM for each client, held and let go. Port 0 is stored,
// so that every instance listens on a port of the system's choice and none meets the
// port-in-use box. Creating through a server that COM must start takes about a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/windows/support/serverwindow_win32.h"
#include "tests/windows/support/wininstances.h"
#include "tests/windows/support/winprocess.h"
#include "tests/windows/support/winregistrydacl.h"
#include "tests/windows/support/winregistryexport.h"
#include "tests/windows/support/wintest.h"

namespace {

const std::string kClassKey = "CLSID\\" + zem::GuidToString(CLSID_ZemServer);
const std::vector<std::string> kTouched{"ZemServer.Application", kClassKey,
                                        "TypeLib\\" + zem::GuidToString(LIBID_ZemServer),
                                        "Interface\\" + zem::GuidToString(IID_IZemServer)};
constexpr int kCreateMs = 30000;
// An instance ends at once after its release; far below the 25 s after which one that no
// client asks ends anyway.
constexpr int kEndAfterReleaseMs = 5000;

std::string Server(const std::string& switches) {
    return '"' + zemtest::ServerExecutable() + "\" " + switches;
}

std::string Client() {
    return '"' + zemtest::ProgramFolder() + "zemclient.exe\"";
}

size_t Instances() {
    return zemtest::InstancesOf(zemtest::ServerExecutable()).size();
}

TEST(ZemServerRegistration, RegserverThenUnregserverLeavesTheClassesAsTheyWere) {
    // From the classes without the program (a plain start of another test may have left its
    // registration).
    ASSERT_EQ(zemtest::RunToEnd(Server("/Unregserver")).status, 0u);
    const auto before = zemtest::ExportClasses(kTouched);
    const zemtest::Finished registered = zemtest::RunToEnd(Server("/REGSERVER"));
    ASSERT_TRUE(registered.ended);
    ASSERT_EQ(registered.status, 0u) << registered.err;
    EXPECT_EQ(zem::GetRegistryString("ZemServer.Application\\CLSID"), zem::GuidToString(CLSID_ZemServer));
    EXPECT_TRUE(zem::GetRegistryString(kClassKey + "\\LocalServer32").has_value());
    EXPECT_EQ(Instances(), 0u) << "registering opens no window and ends";

    const zemtest::Finished removed = zemtest::RunToEnd(Server("-Unregserver"));
    ASSERT_EQ(removed.status, 0u) << removed.err;
    EXPECT_EQ(zemtest::ExportClasses(kTouched), before);
}

struct RegisteredZemServer : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(Instances(), 0u) << "an instance of an earlier test is still running";
        const zemtest::Finished registered = zemtest::RunToEnd(Server("/Regserver"));
        ASSERT_EQ(registered.status, 0u) << registered.err;
    }
    void TearDown() override {
        EXPECT_TRUE(zemtest::WaitUntil([] { return Instances() == 0; }, kEndAfterReleaseMs));
        EXPECT_EQ(zemtest::RunToEnd(Server("/Unregserver")).status, 0u);
    }
    zemtest::StoredPort port{"0"};
};

TEST_F(RegisteredZemServer, ARegistrationThatCannotBeWrittenSaysSoWithStatusOneAndLeavesThePreviousOneWhole) {
    ASSERT_TRUE(zem::SetRegistryString(kClassKey + "\\ProgID", "", "Older.Name"));
    const auto before = zemtest::ExportClasses(kTouched);
    zemtest::ReadOnlyKey refusing(HKEY_CLASSES_ROOT, kClassKey + "\\LocalServer32");
    ASSERT_TRUE(refusing.Ok());
    const zemtest::Finished refused = zemtest::RunToEnd(Server("/Regserver"));
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.status, 1u);
    EXPECT_NE(refused.err.find("registration failed"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("could not be written to the registry"), std::string::npos) << refused.err;
    EXPECT_EQ(zemtest::ExportClasses(kTouched), before);

    // Started from the desktop, without standard handles, the program says it in a box.
    ::FreeConsole();
    long exitCode = -1;
    const std::vector<std::string> boxes = zemtest::RunWithoutStandardHandles("/Regserver", exitCode);
    ASSERT_FALSE(boxes.empty()) << "exit code " << exitCode;
    EXPECT_NE(boxes.front().find("registration failed"), std::string::npos) << boxes.front();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(zemtest::ExportClasses(kTouched), before);
}

TEST_F(RegisteredZemServer, TwoClientsGetTwoInstancesThatStayWhileHeldAndEndOnRelease) {
    zemtest::Child first(Client());
    zemtest::Child second(Client());
    const std::string expected = "ZemServer.Application " + zem::GuidToString(CLSID_ZemServer);
    ASSERT_EQ(first.ReadLine(kCreateMs), expected) << first.Errors();
    ASSERT_EQ(second.ReadLine(kCreateMs), expected) << second.Errors();
    const std::vector<DWORD> instances = zemtest::InstancesOf(zemtest::ServerExecutable());
    ASSERT_EQ(instances.size(), 2u);

    // Each instance shows its window; closing one only hides it while its client holds on.
    for (const DWORD instance : instances) {
        HWND window = nullptr;
        ASSERT_TRUE(zemtest::WaitUntil([&] {
            window = zemtest::TopLevelWindowOf(instance, "Server");
            return window != nullptr && ::IsWindowVisible(window);
        }));
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(zemtest::WaitUntil([&] { return !::IsWindowVisible(window); }));
    }
    EXPECT_EQ(Instances(), 2u);

    zemtest::ReleaseClientsInTurn({&first, &second}, Instances, kCreateMs, kEndAfterReleaseMs);
}

TEST_F(RegisteredZemServer, AClientThatAsksForAMemberByNameGetsUnknownName) {
    zemtest::ComApartment apartment;
    IDispatch* object = nullptr;
    ASSERT_EQ(::CoCreateInstance(CLSID_ZemServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                 reinterpret_cast<void**>(&object)),
              S_OK);
    wchar_t start[] = L"StartServer";
    wchar_t portName[] = L"Port";
    LPOLESTR names[] = {start, portName};
    DISPID ids[2] = {};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names + 1, 1, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    IUnknown* zemServer = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IZemServer, reinterpret_cast<void**>(&zemServer)), S_OK);
    if (zemServer != nullptr) {
        zemServer->Release();
    }
    object->Release();
    EXPECT_TRUE(zemtest::WaitUntil([] { return Instances() == 0; }, kEndAfterReleaseMs));
}

TEST_F(RegisteredZemServer, AnInstanceStartedForAClientThatNeverAsksEndsByItself) {
    // As when its client went during the second-long start: the window opens, and the
    // modal loop serves the creation wait of 25 s, after which the instance ends.
    zemtest::ServerWindow orphan;
    ASSERT_TRUE(orphan.Start("-Embedding")) << orphan.Failure();
    EXPECT_EQ(orphan.WaitForExit(60000), 0);
}

}  // namespace
