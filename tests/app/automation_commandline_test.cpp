// The three roles of the command line, end to end: register and end, unregister and end,
// or run the window (for a client, or for the user, refreshing the registration).

#include <signal.h>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"

namespace {

using zemtest::AutomationTest;

enum class Role { Registers, Unregisters, RunsForAClient, RunsForTheUser };

struct CommandLineCase {
    std::vector<std::string> args;
    Role role;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << zemtest::NameOfCommandLine(c.args);
}

class CommandLineTest : public AutomationTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, TakesItsRole) {
    const CommandLineCase& c = GetParam();
    // Start from a registration, so that removing it shows too.
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    ASSERT_TRUE(ClassRegistered());
    // A path that no run writes tells whether a run wrote the class's entries.
    zem::SetRegistryString("CLSID\\" + zem::GuidToString(CLSID_ZemServer) + "\\LocalServer32", "", "/elsewhere");

    switch (c.role) {
    case Role::Registers:
        EXPECT_EQ(RunToEnd(c.args), 0);
        EXPECT_TRUE(ClassRegistered());
        EXPECT_TRUE(TypeLibraryRegistered());
        EXPECT_FALSE(zemtest::IsListening(port));
        break;
    case Role::Unregisters:
        EXPECT_EQ(RunToEnd(c.args), 0);
        EXPECT_TRUE(NothingRegistered());
        break;
    case Role::RunsForAClient:
    case Role::RunsForTheUser: {
        auto server = StartRunning(c.args);
        ASSERT_NE(server, nullptr) << bus.Log();
        EXPECT_EQ(probe.NameHasOwner(zemtest::kProgId), c.role == Role::RunsForAClient);
        EXPECT_EQ(ClassRegistered(), c.role == Role::RunsForTheUser);
        // No client holds an object, so the close request ends the program either way.
        server->Signal(SIGTERM);
        int exitCode = -1;
        EXPECT_TRUE(server->Wait(10000, &exitCode));
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(zemtest::IsListening(port));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{"/Regserver"}, Role::Registers}, CommandLineCase{{"-REGSERVER"}, Role::Registers},
        CommandLineCase{{"/register"}, Role::Registers}, CommandLineCase{{"-ReGiStEr"}, Role::Registers},
        CommandLineCase{{"/Unregserver"}, Role::Unregisters}, CommandLineCase{{"-unregSERVER"}, Role::Unregisters},
        CommandLineCase{{"/UNREGISTER"}, Role::Unregisters}, CommandLineCase{{"-Unregister"}, Role::Unregisters},
        CommandLineCase{{"/Embedding"}, Role::RunsForAClient}, CommandLineCase{{"-embedding"}, Role::RunsForAClient},
        CommandLineCase{{"/AUTOMATION"}, Role::RunsForAClient},
        CommandLineCase{{"-Automation", "/Unregserver"}, Role::RunsForAClient},
        CommandLineCase{{"/Unregserver", "-Embedding"}, Role::RunsForAClient},
        CommandLineCase{{"/Register", "/Unregister"}, Role::Unregisters},
        CommandLineCase{{"-Unregserver", "-Regserver"}, Role::Registers}, CommandLineCase{{}, Role::RunsForTheUser},
        CommandLineCase{{"notes.txt"}, Role::RunsForTheUser},
        CommandLineCase{{"/p", "notes.txt"}, Role::RunsForTheUser},
        CommandLineCase{{"Regserver"}, Role::RunsForTheUser},
        // Only the exact "--help", "-h" and "--version" are answered before start-up.
        CommandLineCase{{"/help"}, Role::RunsForTheUser}, CommandLineCase{{"-help"}, Role::RunsForTheUser},
        CommandLineCase{{"/?"}, Role::RunsForTheUser}, CommandLineCase{{"--HELP"}, Role::RunsForTheUser},
        CommandLineCase{{"-H"}, Role::RunsForTheUser}, CommandLineCase{{"-Version"}, Role::RunsForTheUser},
        CommandLineCase{{"--help=all"}, Role::RunsForTheUser}),
    [](const ::testing::TestParamInfo<CommandLineCase>& param) {
        return zemtest::NameOfCommandLine(param.param.args);
    });

}  // namespace
