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

// The command line as the application object walks it.
class ParsedCommandLine {
public:
    explicit ParsedCommandLine(const std::vector<std::string>& args) : m_args{"zemserver"} {
        m_args.insert(m_args.end(), args.begin(), args.end());
        for (std::string& arg : m_args) {
            m_argv.push_back(arg.data());
        }
        m_argv.push_back(nullptr);
        m_app.m_argc = static_cast<int>(m_args.size());
        m_app.m_argv = m_argv.data();
        m_app.ParseCommandLine(info);
    }
    ~ParsedCommandLine() { AfxOleSetUserCtrl(TRUE); }

    CCommandLineInfo info;

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
    CWinApp m_app;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, FillsTheFieldsStartUpReads) {
    const CommandLineCase& c = GetParam();
    const ParsedCommandLine parsed(c.args);
    const CCommandLineInfo& cmdInfo = parsed.info;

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

// "--port": the port of one run, in either spelling; a value that is no port, or none,
// is a mistake the program refuses, and the value is never taken for a file name.
struct PortCase {
    const char* name;
    std::vector<std::string> args;
    BOOL given;
    int port;  // -1: refused
    BOOL embedded;
    int shellCommand;
    const char* fileName;
};

class CommandLinePortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(CommandLinePortTest, ReadsThePortOfThisRun) {
    const PortCase& c = GetParam();
    const ParsedCommandLine parsed(c.args);
    EXPECT_EQ(parsed.info.m_bPortGiven, c.given);
    EXPECT_EQ(parsed.info.m_nPort, c.port);
    EXPECT_EQ(parsed.info.HasBadPort(), c.given && c.port < 0);
    EXPECT_EQ(parsed.info.m_bRunEmbedded, c.embedded);
    EXPECT_EQ(parsed.info.m_nShellCommand, c.shellCommand);
    EXPECT_EQ(parsed.info.m_strFileName, c.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, CommandLinePortTest,
    ::testing::Values(PortCase{"none", {}, FALSE, -1, FALSE, kNew, ""},
                      PortCase{"separate_value", {"--port", "9200"}, TRUE, 9200, FALSE, kNew, ""},
                      PortCase{"with_equals", {"--port=9200"}, TRUE, 9200, FALSE, kNew, ""},
                      PortCase{"lowest", {"--port", "0"}, TRUE, 0, FALSE, kNew, ""},
                      PortCase{"highest", {"--port=65535"}, TRUE, 65535, FALSE, kNew, ""},
                      PortCase{"leading_zeros", {"--port", "09200"}, TRUE, 9200, FALSE, kNew, ""},
                      PortCase{"above_the_range", {"--port", "65536"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"too_large_for_int", {"--port=99999999999"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"negative", {"--port=-1"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"plus_sign", {"--port", "+9200"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"trailing_letters", {"--port", "9200x"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"hexadecimal", {"--port=0x2400"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"empty_after_equals", {"--port="}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"missing_at_the_end", {"--port"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{"missing_before_a_switch", {"--port", "-Embedding"}, TRUE, -1, TRUE, kNew, ""},
                      PortCase{"with_embedding", {"-Embedding", "--port", "9200"}, TRUE, 9200, TRUE, kNew, ""},
                      PortCase{"with_regserver", {"/Regserver", "--port=9200"}, TRUE, 9200, FALSE, kRegister, ""},
                      PortCase{"the_later_wins", {"--port=9200", "--port", "9300"}, TRUE, 9300, FALSE, kNew, ""},
                      PortCase{"a_later_bad_one_wins", {"--port=9200", "--port", "x"}, TRUE, -1, FALSE, kNew, ""},
                      PortCase{
                          "then_a_file_name", {"--port", "9200", "notes.txt"}, TRUE, 9200, FALSE, kNew, "notes.txt"},
                      PortCase{"single_dash_is_no_port_switch", {"-port", "9200"}, FALSE, -1, FALSE, kNew, "9200"},
                      PortCase{"upper_case_is_no_port_switch", {"--PORT=9200"}, FALSE, -1, FALSE, kNew, ""}),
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
