// Asking zemserver or zemclient for help or the version prints the answer and ends: no
// window, no settings store, no registration, no bus.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/automation_testing.h"
#include "tests/support/childprocess.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempdir.h"

namespace zemtest {
namespace {

enum class Answer { Usage, Version };

struct AskCase {
    std::vector<std::string> args;
    Answer answer;
};

void PrintTo(const AskCase& c, std::ostream* os) {
    *os << NameOfCommandLine(c.args);
}

// Every place the program could write lies in one empty folder, and the bus it would use
// does not exist.
class AskingTest : public ::testing::TestWithParam<AskCase> {
protected:
    TempDir home;
    ScopedEnv store{"ZEMSERVER_REGISTRY", home.File("registry.db").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", home.File("config").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", home.File("data").c_str()};
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.File("no-bus")).c_str()};
    ScopedEnv display{"DISPLAY", nullptr};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};

    bool HomeIsEmpty() const { return std::filesystem::is_empty(home.Path()); }
};

// Runs program with args until it ends (a program still running after 30 s counts as a
// failure to end, exit code -1).
Finished Ask(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv);
}

TEST_P(AskingTest, ZemserverAnswersOnStandardOutputAndTouchesNothing) {
    const auto [exitCode, output, errors] = Ask(kServerExe, GetParam().args);

    EXPECT_EQ(exitCode, 0);
    if (GetParam().answer == Answer::Version) {
        EXPECT_EQ(output, "zemserver 1.0.0.1\n");
    } else {
        EXPECT_EQ(output.rfind("Usage: zemserver ", 0), 0u) << output;
        for (const char* part : {"Regserver", "Unregserver", "Embedding", "--version", "1000 to 15000"}) {
            EXPECT_NE(output.find(part), std::string::npos) << part;
        }
    }
    // Not even the note that the window runs without a display: the window layer never started.
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(HomeIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Requests, AskingTest,
                         ::testing::Values(AskCase{{"--help"}, Answer::Usage}, AskCase{{"-h"}, Answer::Usage},
                                           AskCase{{"--version"}, Answer::Version},
                                           AskCase{{"/Regserver", "--help"}, Answer::Usage},
                                           AskCase{{"-Embedding", "--version"}, Answer::Version},
                                           AskCase{{"--version", "--help"}, Answer::Version}),
                         [](const ::testing::TestParamInfo<AskCase>& param) {
                             return NameOfCommandLine(param.param.args);
                         });

class ClientAskingTest : public AskingTest {};

TEST_P(ClientAskingTest, ZemclientAnswersOnStandardOutputAndNeedsNoBus) {
    const auto [exitCode, output, errors] = Ask(kClientExe, GetParam().args);

    EXPECT_EQ(exitCode, 0) << errors;
    if (GetParam().answer == Answer::Version) {
        EXPECT_EQ(output, "zemclient 1.0.0.1\n");
    } else {
        EXPECT_NE(output.find("Usage: "), std::string::npos) << output;
        EXPECT_NE(output.find("PROGID"), std::string::npos) << output;
    }
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(HomeIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Requests, ClientAskingTest,
                         ::testing::Values(AskCase{{"--help"}, Answer::Usage}, AskCase{{"-h"}, Answer::Usage},
                                           AskCase{{"--version"}, Answer::Version}),
                         [](const ::testing::TestParamInfo<AskCase>& param) {
                             return NameOfCommandLine(param.param.args);
                         });

TEST(ClientCommandLineTest, AWrongCommandLineIsRefusedWithStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-such-option"}, std::vector<std::string>{"A.B", "C.D"}}) {
        const auto [exitCode, output, errors] = Ask(kClientExe, args);
        EXPECT_EQ(output, "");
        EXPECT_EQ(exitCode, 2);
        EXPECT_EQ(errors.rfind("zemclient: ", 0), 0u) << errors;
    }
}

}  // namespace
}  // namespace zemtest
