// Commands a window leaves alone go on to the application object, whose command map
// decides; F1 sends the Help command, and the application's help is the string table's
// entry for it.

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/stringtable.h"
#include "framework/ui/dialog.h"
#include "framework/ui/winapp.h"
#include "tests/framework/ui/windowtesting.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

class RecordingApp : public CWinApp {
public:
    BOOL OnCommand(UINT nID) override {
        seen.push_back(nID);
        return TRUE;
    }
    std::vector<UINT> seen;
};

class CommandRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(IDD_TEST_DIALOG));
        PumpPending();
    }
    void TearDown() override {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
        PumpPending();
    }

    RecordingApp app;
    CDialog dlg{IDD_TEST_DIALOG};
};

TEST_F(CommandRoutingTest, F1ReachesTheApplicationAsTheHelpCommandAndTheWindowStays) {
    PressKey(&dlg, Key::F1);
    EXPECT_EQ(app.seen, std::vector<UINT>{ID_HELP});
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
}

TEST_F(CommandRoutingTest, ACommandTheWindowHandlesStopsThere) {
    PressKey(&dlg, Key::Escape);
    EXPECT_TRUE(app.seen.empty());
}

TEST(HelpCommandTest, ShowsTheStringTablesHelpTextAndNothingWithoutOne) {
    CWinApp app;
    MessageBoxCapture boxes;
    app.OnHelp();
    EXPECT_TRUE(boxes.Texts().empty());

    AfxRegisterStrings({{ID_HELP, "Press the buttons."}});
    app.OnHelp();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Press the buttons."});
    // The base application's command map is empty: F1 alone shows no help.
    EXPECT_FALSE(app.OnCommand(ID_HELP));
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

}  // namespace
}  // namespace zemtest
