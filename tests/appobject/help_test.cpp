// The application's command map: F1 in the server window shows the program's help, with
// the window and its server left as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/zemserverapp.h"
#include "dialog/zemserverdlg.h"
#include "framework/sys/registrystrings.h"
#include "res/resources.h"
#include "res/zemserverhelp.h"
#include "tests/support/loopback.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/tempdir.h"
#include "tests/support/windowdriving.h"
#include "tests/support/windowlayer.h"

namespace zemtest {
namespace {

const OffscreenWindowLayer g_windowLayer{"zemserver", [] { RegisterZemServerResources(); }};

struct FocusCase {
    const char* name;
    int focusedControl;  // 0: where the window puts it when it opens
};

// GoogleTest finds this through the argument's namespace and so shows a failing case by its name,
// not as raw bytes.
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpKeyTest : public ::testing::TestWithParam<FocusCase> {};

TEST_P(HelpKeyTest, F1ShowsTheProgramsHelpAndTheServerRunsOn) {
    ScopedRegistry store;
    const int port = FreePort();
    // Stored before the window is created, because the wait below expects the server on this very
    // port.
    zem::SetRegistryString("ZEMSERVER", "PORT_ID", std::to_string(port));
    MessageBoxCapture boxes;
    {
        CZemServerDlg dlg;
        theApp.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(CZemServerDlg::IDD));
        ASSERT_TRUE(PumpUntil([&] { return IsListening(port); }));
        // With the focus in a child control the key goes to that control first, and the help must
        // still come up.
        if (GetParam().focusedControl != 0) {
            dlg.GetDlgItem(GetParam().focusedControl)->SetFocus();
        }

        PressKey(&dlg, Key::F1);

        // Fatal on failure, since the next line takes the first box. Exactly one also rules out an
        // error message shown beside the help.
        ASSERT_EQ(boxes.Texts().size(), 1u);
        const std::string help = boxes.Texts()[0];
        for (const char* part : {"Start Server", "Stop Server", "Save", "1000 to 15000", "9000", "zemserver"}) {
            EXPECT_NE(help.find(part), std::string::npos) << part << " missing from:\n" << help;
        }
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_TRUE(dlg.m_bRunning);
        EXPECT_TRUE(IsListening(port));
        // Destroyed inside the block, so that the last check sees the port once both the window
        // and its object are gone.
        dlg.DestroyWindow();
    }
    // The window was a local of the block above, so the application must not keep its address for
    // later tests.
    theApp.m_pMainWnd = nullptr;
    EXPECT_FALSE(IsListening(port));
}

// The last argument turns the case name into the end of the test name, as in
// Focus/HelpKeyTest.F1ShowsTheProgramsHelpAndTheServerRunsOn/InThePortField. GoogleTest accepts no
// spaces or punctuation there.
INSTANTIATE_TEST_SUITE_P(Focus, HelpKeyTest,
                         ::testing::Values(FocusCase{"OnOpening", 0}, FocusCase{"InThePortField", IDC_PORT}),
                         [](const ::testing::TestParamInfo<FocusCase>& param) { return param.param.name; });

// Which files the help names, for the program in the build folder, an installed one (here
// in a prefix of the test's own, which shows that the names follow the program), and a copy
// with neither beside it.
struct HelpFilesCase {
    const char* name;
    // A function, not a string, because the prefix directory exists only once the test body has
    // made it.
    std::function<std::string(const TempDir&)> program;
    // Lines the help must hold whole; a match inside a longer line does not count.
    std::function<std::vector<std::string>(const TempDir&)> named;
    // Text that must not occur anywhere in the help, even as part of a line.
    std::vector<std::string> absent;
};

void PrintTo(const HelpFilesCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpFilesTest : public ::testing::TestWithParam<HelpFilesCase> {};

TEST_P(HelpFilesTest, NamesTheFilesThatExistForTheProgramThatRuns) {
    const TempDir prefix;
    // Made for each case, also where they must not be named. ACopyAlone runs from copies/of in the
    // same prefix, so its "README" entry shows that the files under share are not picked up from
    // there.
    for (const char* file : {"/bin/zemserver", "/share/man/man1/zemserver.1.gz", "/share/doc/zemserver/README.md"}) {
        const std::filesystem::path path = prefix.Path() + file;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(std::ofstream(path) << "x") << path;
    }

    const std::string help = ZemServerHelpText(GetParam().program(prefix));
    std::istringstream lines(help);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    for (const std::string& file : GetParam().named(prefix)) {
        // On a line of its own, so that it is never broken.
        EXPECT_NE(std::find(all.begin(), all.end(), file), all.end()) << file << " missing from:\n" << help;
    }
    for (const std::string& absent : GetParam().absent) {
        EXPECT_EQ(help.find(absent), std::string::npos) << absent << " named in:\n" << help;
    }
}

// The first two cases expect paths and no "zemserver(1)"; the third expects that reference in
// place of paths. For the installed program, prefix/bin/zemserver leads to prefix/share/man and
// prefix/share/doc.
INSTANTIATE_TEST_SUITE_P(
    Programs, HelpFilesTest,
    ::testing::Values(
        HelpFilesCase{
            "InTheBuildFolder",
            [](const TempDir&) { return std::string(ZEM_SERVER_EXE); },
            [](const TempDir&) {
                return std::vector<std::string>{ZEM_SOURCE_DIR "/data/man/zemserver.1", ZEM_SOURCE_DIR "/README.md"};
            },
            {"/usr/", "zemserver(1)"}},
        HelpFilesCase{"Installed",
                      [](const TempDir& prefix) { return prefix.Path() + "/bin/zemserver"; },
                      [](const TempDir& prefix) {
                          return std::vector<std::string>{prefix.Path() + "/share/man/man1/zemserver.1.gz",
                                                          prefix.Path() + "/share/doc/zemserver/README.md"};
                      },
                      {ZEM_SOURCE_DIR, "zemserver(1)"}},
        HelpFilesCase{"ACopyAlone",
                      [](const TempDir& prefix) { return prefix.Path() + "/copies/of/zemserver"; },
                      [](const TempDir&) { return std::vector<std::string>{"See the manual page zemserver(1)."}; },
                      {ZEM_SOURCE_DIR, "README"}}),
    [](const ::testing::TestParamInfo<HelpFilesCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zemtest
