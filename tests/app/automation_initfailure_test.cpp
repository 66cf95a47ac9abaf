// A start-up whose sockets or automation cannot be initialised tells the user and ends
// with nothing registered.

#include <algorithm>

#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"

namespace {

using zemtest::AutomationTest;

// step is the value given to ZEMSERVER_FAIL_INIT and may list several steps, as "ole,sockets"
// does; message is the text without the "zemserver: " that the program puts before it.
struct InitFailureCase {
    const char* step;
    const char* message;
    std::vector<std::string> args;
};

void PrintTo(const InitFailureCase& c, std::ostream* os) {
    *os << c.step << " failing, " << zemtest::NameOfCommandLine(c.args);
}

class InitFailureTest : public AutomationTest, public ::testing::WithParamInterface<InitFailureCase> {};

TEST_P(InitFailureTest, ShowsItsMessageAndEndsWithNothingRegistered) {
    const InitFailureCase& c = GetParam();
    // Set before the child is created, because a process takes its environment at its start.
    zemtest::ScopedEnv fail("ZEMSERVER_FAIL_INIT", c.step);
    std::vector<std::string> argv{zemtest::kServerExe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    zemtest::ChildProcess server(argv);
    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode)) << "the program must end by itself";
    EXPECT_NE(server.Errors().find(std::string("zemserver: ") + c.message + "\n"), std::string::npos)
        << server.Errors();
    // This holds for the "/Regserver" case too: the failure has to come before anything is
    // registered.
    EXPECT_TRUE(NothingRegistered());
    EXPECT_FALSE(probe.NameHasOwner(zemtest::kProgId));
    EXPECT_FALSE(zemtest::IsListening(port));
}

const char* const kSockets = "Windows sockets initialization failed.";
// The two blanks after "failed." count, since the test searches for the exact text.
const char* const kOle = "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

INSTANTIATE_TEST_SUITE_P(
    Steps, InitFailureTest,
    ::testing::Values(InitFailureCase{"sockets", kSockets, {}}, InitFailureCase{"sockets", kSockets, {"/Regserver"}},
                      InitFailureCase{"sockets", kSockets, {"-Embedding"}}, InitFailureCase{"ole", kOle, {}},
                      InitFailureCase{"ole", kOle, {"/Regserver"}}, InitFailureCase{"ole", kOle, {"-Embedding"}},
                      // Sockets come first: their failure is the one told.
                      InitFailureCase{"ole,sockets", kSockets, {}}),
    [](const ::testing::TestParamInfo<InitFailureCase>& param) {
        std::string step = param.param.step;
        // GoogleTest allows only letters, digits and underscores in these names, so "ole,sockets"
        // becomes "ole_sockets". The step in front keeps cases with the same arguments apart.
        std::replace(step.begin(), step.end(), ',', '_');
        return step + "_" + zemtest::NameOfCommandLine(param.param.args);
    });

}  // namespace
