// Instances nobody asked for: on the bus any message to the name starts the program, not
// only a creation, so an instance started for automation that gets no client ends by
// itself, as its client's letting go would end it, and it ends with its bus too. A
// program the user started is not affected.

#include <signal.h>

#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"

namespace {

using zemtest::AutomationTest;

// Past the bus's reply timeout (25 s), with room for a loaded machine.
constexpr int kPastReplyTimeoutMs = 60000;

class UnaskedInstanceTest : public AutomationTest {
protected:
    void SetUp() override { ASSERT_EQ(RunToEnd({"/Regserver"}), 0); }
};

TEST_F(UnaskedInstanceTest, AnInstanceStartedByALookAtTheNameEndsWhenNoCreationComes) {
    const zemtest::BusReply looked =
        probe.Call(zemtest::kProgId, "/", "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_TRUE(looked.ok) << looked.errorName << "\n" << bus.Log();
    const int pid = probe.PidOf(looked.sender);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(zemtest::CommandLineOf(pid), zemtest::kServerExe + " -Embedding ");
    ASSERT_TRUE(zemtest::WaitUntil([&] { return zemtest::IsListening(port); }));

    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::ProcessEnded(pid); }, kPastReplyTimeoutMs)) << bus.Log();
    EXPECT_FALSE(zemtest::IsListening(port)) << "its server ended first";
}

TEST_F(UnaskedInstanceTest, AnAutomationStartByHandEndsWhenNoCreationComes) {
    EXPECT_EQ(RunToEnd({"/Automation"}, zemtest::kServerExe, kPastReplyTimeoutMs), 0);
    EXPECT_FALSE(zemtest::IsListening(port));
}

TEST_F(UnaskedInstanceTest, AnInstanceStartedByTheBusEndsWithTheBusAndAUsersProgramStays) {
    zemtest::HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    // The user's program runs beside it (without a port of its own: the instance has it).
    zemtest::ChildProcess user({zemtest::kServerExe});
    ASSERT_TRUE(zemtest::WaitUntil([&] { return user.Errors().find("no display") != std::string::npos; }));

    bus.EndDaemon();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::ProcessEnded(held.serverPid); }));
    int clientExit = -1;
    EXPECT_TRUE(held.client->Wait(10000, &clientExit));
    EXPECT_EQ(clientExit, 1);
    EXPECT_EQ(held.client->Errors(), "zemclient: the session bus has gone; the object is gone\n");
    EXPECT_FALSE(user.Wait(500)) << "the user's program is the user's to close";
    user.Signal(SIGTERM);
    int exitCode = -1;
    EXPECT_TRUE(user.Wait(10000, &exitCode));
    EXPECT_EQ(exitCode, 0) << user.Errors();
}

}  // namespace
