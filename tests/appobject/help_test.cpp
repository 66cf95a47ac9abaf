// The application's command map: F1 in the server window shows the program's help, with
// the window and its server left as they were.

#include <gtest/gtest.h>

#include <string>

#include "app/zemserverapp.h"
#include "dialog/zemserverdlg.h"
#include "res/resources.h"
#include "tests/support/loopback.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/windowdriving.h"
#include "tests/support/windowlayer.h"

namespace zemtest {
namespace {

const OffscreenWindowLayer g_windowLayer{"zemserver", [] { RegisterZemServerResources(); }};

struct FocusCase {
    const char* name;
    int focusedControl;  // 0: where the window puts it when it opens
};

void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpKeyTest : public ::testing::TestWithParam<FocusCase> {};

TEST_P(HelpKeyTest, F1ShowsTheProgramsHelpAndTheServerRunsOn) {
    ScopedRegistry store;
    const int port = FreePort();
    StorePort(port);
    MessageBoxCapture boxes;
    {
        CZemServerDlg dlg;
        theApp.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(CZemServerDlg::IDD));
        ASSERT_TRUE(PumpUntil([&] { return IsListening(port); }));
        if (GetParam().focusedControl != 0) {
            dlg.GetDlgItem(GetParam().focusedControl)->SetFocus();
        }

        PressKey(&dlg, Key::F1);

        ASSERT_EQ(boxes.Texts().size(), 1u);
        const std::string help = boxes.Texts()[0];
        for (const char* part : {"Start Server", "Stop Server", "Save", "1000 to 15000", "9000", "man zemserver",
                                 "zemserver.1", "README.md"}) {
            EXPECT_NE(help.find(part), std::string::npos) << part << " missing from:\n" << help;
        }
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_TRUE(dlg.m_bRunning);
        EXPECT_TRUE(IsListening(port));
        dlg.DestroyWindow();
    }
    theApp.m_pMainWnd = nullptr;
    EXPECT_FALSE(IsListening(port));
}

INSTANTIATE_TEST_SUITE_P(Focus, HelpKeyTest,
                         ::testing::Values(FocusCase{"OnOpening", 0}, FocusCase{"InThePortField", IDC_PORT}),
                         [](const ::testing::TestParamInfo<FocusCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zemtest
