// The command line: the switches the program knows, after "/" or "-", in any case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ole/commandline.h"
#include "framework/ole/oleinit.h"
#include "framework/ui/winapp.h"
#include "tests/framework/ui/windowtesting.h"

namespace zemtest {
namespace {

// One row of the table: args holds what follows the program's name, and the last three fields are
// the values expected after parsing. The name becomes part of the generated test's name, so it
// must be unique and hold nothing but letters, digits and underscores.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    BOOL embedded;
    BOOL automated;
    int shellCommand;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    // A case with an embedding or automation switch clears the user-control flag, which belongs to
    // the process and not to app. Without this reset a later case that expects TRUE would fail.
    void TearDown() override { AfxOleSetUserCtrl(TRUE); }

    CWinApp app;
};

TEST_P(CommandLineTest, FillsTheFieldsStartUpReads) {
    const CommandLineCase& c = GetParam();
    // The strings are all in place before their addresses are taken below: growing args afterwards
    // could move them and leave argv pointing at freed text.
    std::vector<std::string> args{"zemserver"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The null ends argv as it does for main and stays out of the count: for "/Automation",
    // "/Unregserver" m_argc is 3 and argv has four entries.
    argv.push_back(nullptr);
    app.m_argc = static_cast<int>(args.size());
    app.m_argv = argv.data();

    CCommandLineInfo cmdInfo;
    app.ParseCommandLine(cmdInfo);

    EXPECT_EQ(cmdInfo.m_bRunEmbedded, c.embedded);
    EXPECT_EQ(cmdInfo.m_bRunAutomated, c.automated);
    EXPECT_EQ(cmdInfo.m_nShellCommand, c.shellCommand);
    // Started for an automation client, the program is no longer under the user's control.
    EXPECT_EQ(AfxOleGetUserCtrl(), (c.embedded || c.automated) ? FALSE : TRUE);
}

constexpr int kNew = CCommandLineInfo::FileNew;
constexpr int kRegister = CCommandLineInfo::AppRegister;
constexpr int kUnregister = CCommandLineInfo::AppUnregister;

// The rows with both a register and an unregister switch show that the later one wins.
// "/Registered" shows that a switch must match as a whole, not by its beginning.
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"none", {}, FALSE, FALSE, kNew},
        CommandLineCase{"embedding", {"-Embedding"}, TRUE, FALSE, kNew},
        CommandLineCase{"embedding_slash_any_case", {"/eMbEdDiNg"}, TRUE, FALSE, kNew},
        CommandLineCase{"automation", {"/Automation"}, FALSE, TRUE, kNew},
        CommandLineCase{"register", {"/Register"}, FALSE, FALSE, kRegister},
        CommandLineCase{"regserver_lower_dash", {"-regserver"}, FALSE, FALSE, kRegister},
        CommandLineCase{"unregister", {"-Unregister"}, FALSE, FALSE, kUnregister},
        CommandLineCase{"unregserver_upper", {"/UNREGSERVER"}, FALSE, FALSE, kUnregister},
        CommandLineCase{"register_then_unregister", {"/Register", "/Unregister"}, FALSE, FALSE, kUnregister},
        CommandLineCase{"unregister_then_register", {"-Unregserver", "-Regserver"}, FALSE, FALSE, kRegister},
        CommandLineCase{"automation_and_unregister", {"/Automation", "/Unregserver"}, FALSE, TRUE, kUnregister},
        CommandLineCase{"file_name", {"notes.txt"}, FALSE, FALSE, kNew},
        CommandLineCase{"switch_without_prefix", {"Register"}, FALSE, FALSE, kNew},
        CommandLineCase{"unknown_switches", {"/p", "-dde", "/Registered"}, FALSE, FALSE, kNew}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The second argument, FALSE, passes each text as a plain argument. A file name also leaves the
// shell command at FileNew.
TEST(CommandLineFileNameTest, KeepsTheFirstPlainArgument) {
    CCommandLineInfo cmdInfo;
    cmdInfo.ParseParam("first.txt", FALSE, FALSE);
    cmdInfo.ParseParam("second.txt", FALSE, TRUE);
    EXPECT_EQ(cmdInfo.m_strFileName, "first.txt");
    EXPECT_EQ(cmdInfo.m_nShellCommand, CCommandLineInfo::FileNew);
}

}  // namespace
}  // namespace zemtest
