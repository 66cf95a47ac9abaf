// Commands a window leaves alone go on to the application object, whose command map
// decides; F1 sends the Help command, and the application's help is the string table's
// entry for it. The close request's default processing is the keyboard's Cancel, and
// Default acts on the message whose handler calls it.

#include <gtest/gtest.h>

#include <functional>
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

// A dialog whose close handler and command map a test chooses; by default both are the
// base's.
class ChoosingDialog : public CDialog {
public:
    ChoosingDialog() : CDialog(IDD_TEST_DIALOG) {}

    std::function<void(ChoosingDialog&)> onClose;
    bool leavesCancel = false;
    std::vector<UINT> handled;

    void CallDefault() { Default(); }
    void BaseClose() { CDialog::OnClose(); }

protected:
    void OnClose() override {
        if (onClose) {
            onClose(*this);
        } else {
            CDialog::OnClose();
        }
    }
    BOOL OnCommand(UINT nID, UINT nNotifyCode) override {
        if (leavesCancel && nID == static_cast<UINT>(IDCANCEL)) {
            return FALSE;
        }
        const BOOL done = CDialog::OnCommand(nID, nNotifyCode);
        if (done) {
            handled.push_back(nID);
        }
        return done;
    }
};

class CommandRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(IDD_TEST_DIALOG));
        dlg.ShowWindow(SW_SHOW);
        PumpPending();
    }
    void TearDown() override {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
        PumpPending();
    }

    RecordingApp app;
    ChoosingDialog dlg;
};

// What each way of sending a command reaches: the dialog's own map, or the application's.
struct RouteCase {
    const char* name;
    std::function<void(ChoosingDialog&)> send;
    bool leavesCancel;
    std::vector<UINT> dialogHandles;
    std::vector<UINT> applicationGets;
    bool windowStays;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandRouteTest : public CommandRoutingTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CommandRouteTest, ReachesTheDialogOrTheApplication) {
    dlg.leavesCancel = GetParam().leavesCancel;
    GetParam().send(dlg);
    EXPECT_EQ(dlg.handled, GetParam().dialogHandles);
    EXPECT_EQ(app.seen, GetParam().applicationGets);
    EXPECT_EQ(dlg.IsWindowVisible() != FALSE, GetParam().windowStays);
}

const UINT kOk = static_cast<UINT>(IDOK);
const UINT kCancel = static_cast<UINT>(IDCANCEL);
const UINT kButton = static_cast<UINT>(IDC_TEST_BUTTON);

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRouteTest,
    ::testing::Values(
        RouteCase{"AButtonTheDialogLeavesAlone",
                  [](ChoosingDialog& d) { Click(d.GetDlgItem(IDC_TEST_BUTTON)); },
                  false,
                  {},
                  {kButton},
                  true},
        RouteCase{"F1", [](ChoosingDialog& d) { PressKey(&d, Key::F1); }, false, {}, {ID_HELP}, true},
        RouteCase{"Escape", [](ChoosingDialog& d) { PressKey(&d, Key::Escape); }, false, {kCancel}, {}, false},
        RouteCase{"EnterWithoutAFocusedButton",
                  [](ChoosingDialog& d) {
                      d.GetDlgItem(IDC_TEST_EDIT)->SetFocus();
                      PressKey(&d, Key::Enter);
                  },
                  false,
                  {kOk},
                  {},
                  false},
        RouteCase{"TheCloseRequest", [](ChoosingDialog& d) { d.SendMessage(WM_CLOSE); }, false, {kCancel}, {}, false},
        // The close request is the keyboard's Cancel: what the dialog leaves of it goes on.
        RouteCase{"TheCloseRequestToADialogThatLeavesCancel",
                  [](ChoosingDialog& d) { d.SendMessage(WM_CLOSE); },
                  true,
                  {},
                  {kCancel},
                  true}),
    [](const ::testing::TestParamInfo<RouteCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CommandRoutingTest, DefaultActsOnTheMessageWhoseHandlerCallsIt) {
    // Outside a handler there is nothing to process.
    dlg.CallDefault();
    EXPECT_TRUE(dlg.IsWindowVisible());

    // A close handler that does not ask for the default processing keeps the window.
    dlg.onClose = [](ChoosingDialog&) {};
    dlg.SendMessage(WM_CLOSE);
    EXPECT_TRUE(dlg.IsWindowVisible());

    // A close request handled inside the handler of another leaves the outer one's Default
    // acting on the outer message.
    int depth = 0;
    dlg.onClose = [&depth](ChoosingDialog& d) {
        if (++depth == 1) {
            d.SendMessage(WM_CLOSE);
            d.BaseClose();
        }
    };
    dlg.SendMessage(WM_CLOSE);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(dlg.handled, std::vector<UINT>{kCancel});
    EXPECT_FALSE(dlg.IsWindowVisible());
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
