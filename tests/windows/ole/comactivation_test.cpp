// The test server as COM starts it for clients: registered in the prefix's real classes
// (COM reads no other), so these tests hold the lock "com-classes" (CMakeLists.txt).
// Creating through a server that COM must start takes about a second under Wine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/windows/ole/comsrv.h"
#include "tests/windows/support/wininstances.h"
#include "tests/windows/support/winprocess.h"
#include "tests/windows/support/winregistrydacl.h"
#include "tests/windows/support/winregistryexport.h"
#include "tests/windows/support/wintest.h"

namespace {

// Runs the test server and zemclient.exe as separate processes and checks what they register,
// start, print and return. Most tests use a fixture that registers the server first and, once its
// instances are gone, unregisters it. A client prints the ProgID and class id, and the tests wait
// for that line before they count instances or end one. Running servers are counted by executable
// name, so an instance left by one test would falsify the count of the next.
const std::string kClassKey = "CLSID\\" + zem::GuidToString(CLSID_ZemServerTest);
const std::string kProgId = kZemServerTestProgId;
// Has to stay below the two strings it is built from, since objects in one file are initialised in
// the order of their definitions. Comparing exports of these keys shows whether a registration
// changed or left anything.
const std::vector<std::string> kTouched{kProgId, kClassKey, "TypeLib\\" + zem::GuidToString(LIBID_ZemServer),
                                        "Interface\\" + zem::GuidToString(IID_IZemServer)};
constexpr int kCreateMs = 30000;
// An instance ends at once after its release (5-7 ms measured); far below the creation
// wait after which one that no client asks ends anyway.
constexpr int kEndAfterReleaseMs = 5000;

// The quotes keep a program folder with blanks in its name together as one argument.
std::string Server(const std::string& switches) {
    return '"' + zemtest::ProgramFolder() + kZemServerTestExe + "\" " + switches;
}

std::string Client() {
    return '"' + zemtest::ProgramFolder() + "zemclient.exe\" " + kProgId;
}

size_t Instances() {
    return zemtest::ProcessesNamed(kZemServerTestExe).size();
}

struct RegisteredServer : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(Instances(), 0u) << "an instance of an earlier test is still running";
        const zemtest::Finished registered = zemtest::RunToEnd(Server("/Regserver"));
        ASSERT_TRUE(registered.ended);
        ASSERT_EQ(registered.status, 0u) << registered.err;
    }
    void TearDown() override {
        // An expectation and not an assertion, so that the server is unregistered even when an
        // instance outlasts the wait.
        EXPECT_TRUE(zemtest::WaitUntil([] { return Instances() == 0; }, kEndAfterReleaseMs));
        EXPECT_EQ(zemtest::RunToEnd(Server("/Unregserver")).status, 0u);
    }
};

TEST(ComRegistration, RegserverThenUnregserverLeavesTheClassesAsTheyWere) {
    // From the classes without the type library, which a plain start of zemserver.exe in
    // another test may have left registered.
    ASSERT_EQ(zemtest::RunToEnd(Server("/Unregserver")).status, 0u);
    const auto before = zemtest::ExportClasses(kTouched);
    const zemtest::Finished registered = zemtest::RunToEnd(Server("/Regserver"));
    ASSERT_EQ(registered.status, 0u) << registered.err;
    EXPECT_TRUE(registered.err.empty()) << registered.err;
    // Without this check a /Regserver that wrote nothing would also pass the final comparison.
    EXPECT_NE(zemtest::ExportClasses(kTouched), before);
    EXPECT_TRUE(zem::GetRegistryString(kClassKey + "\\LocalServer32").has_value());

    // Given with a dash and in capitals, where the first call used a slash and mixed case: both
    // spellings must be understood.
    const zemtest::Finished removed = zemtest::RunToEnd(Server("-UNREGSERVER"));
    ASSERT_EQ(removed.status, 0u) << removed.err;
    EXPECT_EQ(zemtest::ExportClasses(kTouched), before);
}

TEST_F(RegisteredServer, ARegistrationThatCannotBeWrittenSaysSoAndLeavesThePreviousOneWhole) {
    // Makes the present registration differ from what /Regserver writes, so that a run that
    // stopped halfway would show in the export.
    ASSERT_TRUE(zem::SetRegistryString(kClassKey + "\\ProgID", "", "Older.Name"));
    const auto before = zemtest::ExportClasses(kTouched);
    {
        // Only LocalServer32 is made to refuse. An unchanged export therefore means that the
        // class's other keys were left alone or put back as well.
        zemtest::ReadOnlyKey refusing(HKEY_CLASSES_ROOT, kClassKey + "\\LocalServer32");
        ASSERT_TRUE(refusing.Ok());
        const zemtest::Finished refused = zemtest::RunToEnd(Server("/Regserver"));
        ASSERT_TRUE(refused.ended);
        EXPECT_EQ(refused.status, 1u);
        EXPECT_NE(refused.err.find("registration failed"), std::string::npos) << refused.err;
        EXPECT_EQ(zemtest::ExportClasses(kTouched), before);
    }
}

TEST_F(RegisteredServer, TwoClientsGetTwoInstancesEachHeldUntilItsClientLetsGo) {
    zemtest::Child first(Client());
    // Started before the first client's line is read, so that the two creations may overlap.
    zemtest::Child second(Client());
    const std::string expected = kProgId + " " + zem::GuidToString(CLSID_ZemServerTest);
    EXPECT_EQ(first.ReadLine(kCreateMs), expected);
    EXPECT_EQ(second.ReadLine(kCreateMs), expected);
    // Both clients have printed their line and still hold their objects, so two processes mean
    // that an instance is not shared between clients.
    EXPECT_EQ(Instances(), 2u);

    zemtest::ReleaseClientsInTurn({&first, &second}, Instances, kCreateMs, kEndAfterReleaseMs);
}

TEST_F(RegisteredServer, AClientOfAnotherProcessFindsNoMemberAndTheThreeInterfaces) {
    // COM must be initialised on this thread before CoCreateInstance, and the object is released
    // before the apartment goes out of scope.
    zemtest::ComApartment apartment;
    IDispatch* object = nullptr;
    // CLSCTX_LOCAL_SERVER rules out a server inside this process, so the calls below cross a
    // process boundary.
    ASSERT_EQ(::CoCreateInstance(CLSID_ZemServerTest, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                 reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(Instances(), 1u);

    wchar_t start[] = L"Start";
    LPOLESTR names[] = {start};
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    DISPPARAMS none{};
    EXPECT_EQ(object->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Starts at 9 so that the zero checked below must have come from the call.
    UINT count = 9;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);

    // IZemServer crosses processes through the marshaller that the type library's
    // registration set up.
    IUnknown* answer = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IZemServer, reinterpret_cast<void**>(&answer)), S_OK);
    // The check above does not stop the test, hence the null test. The reference is dropped at
    // once because one still held would keep the instance running past the final Release.
    if (answer != nullptr) {
        answer->Release();
    }
    answer = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&answer)), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);

    object->Release();
    EXPECT_TRUE(zemtest::WaitUntil([] { return Instances() == 0; }, kEndAfterReleaseMs));
}

TEST_F(RegisteredServer, AClientWhoseServerEndsSaysSo) {
    zemtest::Child client(Client());
    // The line shows that the client has its object. Ending the server earlier would test a failed
    // creation and not a lost server.
    ASSERT_FALSE(client.ReadLine(kCreateMs).empty());
    const std::vector<DWORD> instances = zemtest::ProcessesNamed(kZemServerTestExe);
    ASSERT_EQ(instances.size(), 1u);
    // TerminateProcess needs the first right, and waiting on the handle needs SYNCHRONIZE.
    const HANDLE instance = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, instances.front());
    ASSERT_NE(instance, nullptr);
    ::TerminateProcess(instance, 1);
    ::WaitForSingleObject(instance, kCreateMs);
    ::CloseHandle(instance);

    DWORD status = 0;
    ASSERT_TRUE(client.WaitForEnd(kCreateMs, &status));
    // This is the client's own exit status, not the 1 given to TerminateProcess for the server.
    EXPECT_EQ(status, 1u);
    EXPECT_NE(client.Errors().find("has ended"), std::string::npos) << client.Errors();
}

TEST_F(RegisteredServer, AnInstanceThatNoClientAsksEndsByItself) {
    // COM passes this switch when it starts a local server. Here the test starts the process
    // itself, so no client ever asks it for an object.
    zemtest::Child orphan(Server("-Embedding"));
    ASSERT_TRUE(orphan.Started());
    DWORD status = 99;
    // The creation wait is 25 s.
    ASSERT_TRUE(orphan.WaitForEnd(60000, &status));
    EXPECT_EQ(status, 0u);
}

TEST(ZemClient, AnswersItsCommandLine) {
    struct Case {
        std::string args;
        DWORD status;
        const char* out;
        const char* err;
    };
    // Status 0 goes with answered requests, 2 with a command line that is not accepted, and 1 with
    // a well-formed name whose object cannot be created.
    const Case cases[] = {
        {"--help", 0, "Usage: zemclient", ""},
        {"-h", 0, "Usage: zemclient", ""},
        {"--version", 0, "zemclient 1.", ""},
        {"--frobnicate", 2, "", "Unknown option 'frobnicate'"},
        {"A.B C.D", 2, "", "one PROGID at most"},
        {"ZemServerTest.NoSuchClass", 1, "", "cannot create ZemServerTest.NoSuchClass"},
    };
    for (const Case& c : cases) {
        const zemtest::Finished run = zemtest::RunToEnd('"' + zemtest::ProgramFolder() + "zemclient.exe\" " + c.args);
        ASSERT_TRUE(run.ended) << c.args;
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args << ": " << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
    }
}

}  // namespace
