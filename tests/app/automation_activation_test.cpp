// Clients of "ZemServer.Application", end to end: each gets a program instance of its own,
// which keeps its window and server while the client holds the object and ends when the
// client lets go, however it lets go.

#include <signal.h>

#include "framework/core/guid.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"

namespace {

using zemtest::AutomationTest;
using zemtest::BusReply;
using zemtest::CommandLineOf;
using zemtest::HeldObject;

// Polls until the process is gone or WaitUntil's default limit passes, since a process ends some
// time after the event that makes it end; false means that it outlived the wait.
bool Ended(int pid) {
    return zemtest::WaitUntil([pid] { return zemtest::ProcessEnded(pid); });
}

class ActivationTest : public AutomationTest {
protected:
    // The bus can start the program by name only while it is registered:
    // ZemclientFailsClearlyWhenNothingCanBeCreated takes the registration away again and gets
    // ServiceUnknown.
    void SetUp() override { ASSERT_EQ(RunToEnd({"/Regserver"}), 0); }

    // The object's own interfaces, asked by a caller other than its holder.
    BusReply Ask(const HeldObject& held, const std::string& interface, const std::string& member,
                 const std::vector<zemtest::BusArg>& args = {}) {
        // Calls go to held.server, the one instance, and not to the program's name on the bus,
        // which an instance gives up after its one creation.
        return probe.Call(held.server, held.path, interface, member, args);
    }

    // The client lets go as it does when its input ends: it exits cleanly, and the instance
    // it held ends with its server.
    void ExpectLettingGoEndsTheInstance(const HeldObject& held) {
        held.client->CloseInput();
        int exitCode = -1;
        ASSERT_TRUE(held.client->Wait(10000, &exitCode));
        EXPECT_EQ(exitCode, 0) << held.client->Errors();
        EXPECT_TRUE(Ended(held.serverPid));
        EXPECT_FALSE(zemtest::IsListening(port));
    }
};

TEST_F(ActivationTest, AClientsCreationStartsAnInstanceWithItsServerRunning) {
    HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    EXPECT_EQ(held.path, "/ZemServer/Application/Object1");
    ASSERT_GT(held.serverPid, 0);
    EXPECT_EQ(CommandLineOf(held.serverPid), zemtest::kServerExe + " -Embedding ");
    // The listener runs on a thread of its own, so the object may exist a little before the port
    // is open; hence the polling.
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::IsListening(port); }));
    // The instance served its one creation and gave up the name.
    EXPECT_FALSE(probe.NameHasOwner(zemtest::kProgId));

    ExpectLettingGoEndsTheInstance(held);
}

TEST_F(ActivationTest, TwoClientsGetTwoInstances) {
    HeldObject first = Hold();
    HeldObject second = Hold();
    ASSERT_NE(first.client, nullptr);
    ASSERT_NE(second.client, nullptr);
    EXPECT_NE(first.server, second.server);
    EXPECT_NE(first.serverPid, second.serverPid);

    // The clients end by different signals, so that both SIGINT and SIGTERM are shown to let go of
    // the object; the first must take only its own instance with it.
    first.client->Signal(SIGINT);
    EXPECT_TRUE(first.client->Wait());
    EXPECT_TRUE(Ended(first.serverPid));
    EXPECT_FALSE(zemtest::ProcessEnded(second.serverPid)) << "the other client's instance stays";
    EXPECT_TRUE(Ask(second, "ZemServer.IUnknown", "QueryInterface", {zem::GuidToString(IID_IZemServer)}).ok);

    second.client->Signal(SIGTERM);
    EXPECT_TRUE(second.client->Wait());
    EXPECT_TRUE(Ended(second.serverPid));
}

TEST_F(ActivationTest, ClosingTheWindowWhileTheClientHoldsTheObjectOnlyHidesIt) {
    HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    // Without this wait the signals could arrive before the server listens, and the later check of
    // the port could fail through a slow start alone.
    ASSERT_TRUE(zemtest::WaitUntil([&] { return zemtest::IsListening(port); }));
    // SIGTERM is the window's close request.
    ::kill(held.serverPid, SIGTERM);
    ::kill(held.serverPid, SIGTERM);
    // The expectation is reversed: the wait must run out with the process still alive, so a
    // passing test spends the whole 500 here.
    EXPECT_FALSE(zemtest::WaitUntil([&] { return zemtest::ProcessEnded(held.serverPid); }, 500));
    EXPECT_TRUE(zemtest::IsListening(port)) << "the server keeps running";
    // The client's object is still there.
    const BusReply asked = Ask(held, "ZemServer.IUnknown", "QueryInterface", {zem::GuidToString(IID_IDispatch)});
    EXPECT_TRUE(asked.ok) << asked.errorName;
    EXPECT_EQ(asked.Value(), "true");

    ExpectLettingGoEndsTheInstance(held);
}

TEST_F(ActivationTest, AClientThatIsKilledEndsItsInstanceToo) {
    HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    // SIGKILL cannot be caught, so the client sends no Release and runs no cleanup; the instance
    // has to notice by itself that its client is gone.
    held.client->Signal(SIGKILL);
    ASSERT_TRUE(held.client->Wait());
    EXPECT_TRUE(Ended(held.serverPid));
    EXPECT_FALSE(zemtest::IsListening(port));
}

TEST_F(ActivationTest, TheObjectAnswersItsInterfacesAndHasNoMembers) {
    // This test's own connection is the client here.
    const BusReply created =
        probe.Call(zemtest::kProgId, zemtest::kFactoryPath, "ZemServer.ClassFactory", "CreateInstance");
    ASSERT_TRUE(created.ok) << created.errorName << ": " << created.errorMessage << "\n" << bus.Log();
    const int pid = probe.PidOf(created.sender);
    // No client process stands behind this object, so client is null and
    // ExpectLettingGoEndsTheInstance must not be used on it; the reply's sender serves as the
    // instance's address.
    const HeldObject object{nullptr, created.Value(), created.sender, pid};

    // The last two are well-formed ids, but of the class and the type library rather than of an
    // interface, so the answer is a plain "false" and not an error.
    for (const auto& [iid, answer] :
         std::vector<std::pair<std::string, std::string>>{{zem::GuidToString(IID_IUnknown), "true"},
                                                          {zem::GuidToString(IID_IDispatch), "true"},
                                                          {zem::GuidToString(IID_IZemServer), "true"},
                                                          {zem::GuidToString(CLSID_ZemServer), "false"},
                                                          {zem::GuidToString(LIBID_ZemServer), "false"}}) {
        EXPECT_EQ(Ask(object, "ZemServer.IUnknown", "QueryInterface", {iid}).Value(), answer) << iid;
    }
    EXPECT_EQ(Ask(object, "ZemServer.IDispatch", "GetTypeInfoCount").Value(), "0");
    const BusReply names = Ask(object, "ZemServer.IDispatch", "GetIDsOfNames", {std::vector<std::string>{"Port"}});
    EXPECT_EQ(names.errorName, "ZemServer.Error.DISP_E_UNKNOWNNAME");
    EXPECT_NE(names.errorMessage.find("0x80020006"), std::string::npos);
    const BusReply invoked =
        Ask(object, "ZemServer.IDispatch", "Invoke", {std::int32_t{1}, std::uint32_t{1}, zemtest::VariantArray{}});
    EXPECT_EQ(invoked.errorName, "ZemServer.Error.DISP_E_MEMBERNOTFOUND");
    EXPECT_NE(invoked.errorMessage.find("0x80020003"), std::string::npos);
    const BusReply introspected = Ask(object, "org.freedesktop.DBus.Introspectable", "Introspect");
    // Matched to the blank: an interface element with nothing but a line break and indentation
    // inside declares no members.
    EXPECT_NE(introspected.Value().find("<interface name=\"ZemServer.IZemServer\">\n  </interface>"), std::string::npos)
        << introspected.Value();

    // Another caller cannot let go on the client's behalf.
    zemtest::BusClient stranger;
    // stranger has a bus connection of its own and so another sender than probe, which created the
    // object; its Release must be refused and leave the instance running.
    EXPECT_EQ(stranger.Call(object.server, object.path, "ZemServer.IUnknown", "Release").errorName,
              "ZemServer.Error.E_UNEXPECTED");
    EXPECT_FALSE(zemtest::ProcessEnded(pid));

    // Ask sends over probe, the connection that created the object, so this Release is the
    // holder's own: it leaves 0 references and the instance ends.
    const BusReply released = Ask(object, "ZemServer.IUnknown", "Release");
    EXPECT_TRUE(released.ok) << released.errorName << ": " << released.errorMessage;
    EXPECT_EQ(released.Value(), "0");
    EXPECT_TRUE(Ended(pid));
}

// A desktop's session bus carries calls of up to a gigabyte.
TEST_F(ActivationTest, AHugeArgumentIsRefusedAndTheInstanceStillHearsItsClientLetGo) {
    HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    // 64 << 20 makes 67,108,864 characters, which form no GUID; the call must come back as an
    // error reply, with the instance still able to answer the next one.
    const BusReply refused = Ask(held, "ZemServer.IUnknown", "QueryInterface", {std::string(64 << 20, '{')});
    EXPECT_EQ(refused.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
    const BusReply asked = probe.Call(held.server, held.path, "ZemServer.IUnknown", "QueryInterface",
                                      {zem::GuidToString(IID_IZemServer)}, 10000);
    EXPECT_EQ(asked.Value(), "true") << asked.errorName;
    ExpectLettingGoEndsTheInstance(held);
    EXPECT_EQ(bus.Log().find("Socket notifiers"), std::string::npos) << bus.Log();
}

TEST_F(ActivationTest, AProgramStartedByTheUserServesNoClientAndClosesNormally) {
    auto user = StartRunning({});
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(probe.NameHasOwner(zemtest::kProgId));
    // The signal that only hides the window while a client holds the object ends the program here,
    // as nobody holds one.
    user->Signal(SIGTERM);
    EXPECT_TRUE(user->Wait());
}

TEST_F(ActivationTest, AProgramStartedByHandBesideAClientsInstanceIsIndependent) {
    HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    zemtest::ChildProcess user({zemtest::kServerExe});
    // The user's program closes on its close request; the client's instance stays.
    ASSERT_TRUE(zemtest::WaitUntil([&] { return user.Errors().find("no display") != std::string::npos; }));
    user.Signal(SIGTERM);
    EXPECT_TRUE(user.Wait());
    EXPECT_FALSE(zemtest::ProcessEnded(held.serverPid));
    EXPECT_TRUE(Ask(held, "ZemServer.IUnknown", "QueryInterface", {zem::GuidToString(IID_IUnknown)}).ok);
    held.client->CloseInput();
    EXPECT_TRUE(held.client->Wait());
    EXPECT_TRUE(Ended(held.serverPid));
}

// The failure is the one line and nothing else, however the program's end meets the bus
// library's thread: run a few times, since that meeting is a matter of timing.
TEST_F(ActivationTest, ZemclientSaysOnlyWhatFailed) {
    for (int run = 0; run < 20; ++run) {
        zemtest::ChildProcess client({zemtest::kClientExe, "No.Such"});
        int exitCode = -1;
        ASSERT_TRUE(client.Wait(30000, &exitCode));
        EXPECT_EQ(exitCode, 1);
        // Equality, not a search: one extra line on standard error in any of the 20 runs fails the
        // test.
        EXPECT_EQ(client.Errors(),
                  "zemclient: cannot create No.Such: org.freedesktop.DBus.Error.ServiceUnknown: The name No.Such "
                  "was not provided by any .service files\n");
    }
}

TEST_F(ActivationTest, ZemclientFailsClearlyWhenNothingCanBeCreated) {
    ASSERT_EQ(RunToEnd({"/Unregserver"}), 0);
    zemtest::ChildProcess client({zemtest::kClientExe});
    int exitCode = -1;
    ASSERT_TRUE(client.Wait(30000, &exitCode));
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(client.Output(), "");
    // A search this time: the text is checked up to the error's name, and the bus's explanation
    // after it may vary.
    EXPECT_NE(client.Errors().find("zemclient: cannot create ZemServer.Application: "
                                   "org.freedesktop.DBus.Error.ServiceUnknown"),
              std::string::npos)
        << client.Errors();
}

}  // namespace
