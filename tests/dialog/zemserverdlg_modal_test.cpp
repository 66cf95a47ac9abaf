// The window run modally, as start-up runs it: how Escape, Enter, the close request and
// the signals end it, and how an automation client holding it keeps it open.

#include <csignal>
#include <functional>

#include "dialog/dlgproxy.h"
#include "framework/ui/controls.h"
#include "tests/dialog/modalrun.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using zemtest::Key;
using zemtest::PressKey;

// Runs the window in its modal loop, lets an action press keys or send requests inside that loop,
// and checks what the loop returned and what it left behind. RunModal stores a free port, creates
// the window, hands the action to RunModalAsStartUp and keeps whether the server was still running
// when the loop ended. An action has to finish with something that ends the dialog, or RunModal
// does not return. Checks inside the action see the live window, those after RunModal only the
// object and the stored port.
void FocusPortField(CZemServerDlg& dlg) {
    dlg.GetDlgItem(IDC_PORT)->SetFocus();
}

class ModalTest : public ServerDialogTest {
protected:
    // Runs the window modally on a free port that Enter accepts (see RunModalAsStartUp);
    // afterwards neither the window nor the server may be left.
    INT_PTR RunModal(std::function<void(CZemServerDlg&)> action) {
        m_port = FreeSavablePort();
        // Stored before the window is made, so that the window starts its listener on this port
        // and not on an earlier setting.
        StorePort(std::to_string(m_port));
        // Held by the fixture and not by this function, so a test can still read members such as
        // m_nPort after the loop has ended.
        m_dlg = std::make_unique<CZemServerDlg>();
        const ModalEnding ending = RunModalAsStartUp(*m_dlg, m_port, std::move(action));
        m_runningAfterLoop = ending.runningAfterLoop;
        EXPECT_EQ(m_dlg->GetSafeHwnd(), nullptr);
        EXPECT_FALSE(IsListening(m_port));
        return ending.result;
    }

    // Filled in by RunModal, so it says nothing until that has returned.
    bool m_runningAfterLoop = false;
};

struct EndingCase {
    const char* name;
    std::function<void(CZemServerDlg&)> action;
    INT_PTR result;
    // Escape and Enter end the dialog without a stop of their own; start-up ends the
    // server after the loop. The close request ends it inside the loop.
    bool runningAfterLoop;
    // Why Windows has no such ending, for a case it skips.
    const char* noneOnWindows = nullptr;
};

constexpr char kNoTerminationSignals[] =
    "Windows has no termination signals for a window program: nothing outside the process can send it SIGTERM "
    "or SIGINT, so the program waits for neither";

class EndingTest : public ModalTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, EndsTheDialogAndLeavesNoServerThread) {
    const EndingCase& c = GetParam();
#ifdef _WIN32
    if (c.noneOnWindows != nullptr) {
        GTEST_SKIP() << c.noneOnWindows;
    }
#endif
    EXPECT_EQ(RunModal(c.action), c.result);
    EXPECT_EQ(m_runningAfterLoop, c.runningAfterLoop);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, EndingTest,
    ::testing::Values(EndingCase{"escape", [](CZemServerDlg& dlg) { PressKey(&dlg, Key::Escape); }, IDCANCEL, true},
                      EndingCase{"enter_in_the_port_field",
                                 [](CZemServerDlg& dlg) {
                                     FocusPortField(dlg);
                                     PressKey(&dlg, Key::Enter);
                                 },
                                 IDOK, true},
                      EndingCase{"enter_in_the_status_field",
                                 [](CZemServerDlg& dlg) {
                                     dlg.GetDlgItem(IDC_STATUS_TEXT)->SetFocus();
                                     PressKey(&dlg, Key::Enter);
                                 },
                                 IDOK, true},
                      EndingCase{"close_request", [](CZemServerDlg& dlg) { dlg.SendMessage(WM_CLOSE); }, IDCANCEL,
                                 false},
                      EndingCase{"sigterm", [](CZemServerDlg&) { std::raise(SIGTERM); }, IDCANCEL, false,
                                 kNoTerminationSignals},
                      EndingCase{"sigint", [](CZemServerDlg&) { std::raise(SIGINT); }, IDCANCEL, false,
                                 kNoTerminationSignals},
                      EndingCase{"destroy_window", [](CZemServerDlg& dlg) { dlg.DestroyWindow(); }, -1, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ModalTest, EnterDoesNotSaveThePort) {
    std::string typed;
    // The typed port is captured by reference because it is chosen inside the loop and compared
    // after it.
    EXPECT_EQ(RunModal([&typed](CZemServerDlg& dlg) {
                  typed = std::to_string(FreeSavablePort());
                  dlg.SetDlgItemText(IDC_PORT, typed.c_str());
                  FocusPortField(dlg);
                  PressKey(&dlg, Key::Enter);
              }),
              IDOK);
    // Enter takes the typed port into m_nPort but leaves the setting alone, so the two checks
    // expect different ports.
    EXPECT_EQ(StoredPort(), std::to_string(m_port));
    EXPECT_EQ(m_dlg->m_nPort, std::stoi(typed));
}

TEST_F(ModalTest, EnterWithAnInvalidPortShowsTheMessageAndTheDialogStays) {
    EXPECT_EQ(RunModal([this](CZemServerDlg& dlg) {
                  // Not a number at all, so the field's check fails before any ending: Enter must
                  // not close the dialog.
                  dlg.SetDlgItemText(IDC_PORT, "abc");
                  FocusPortField(dlg);
                  PressKey(&dlg, Key::Enter);

                  EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Please enter an integer."});
                  EXPECT_TRUE(dlg.IsWindowVisible());
                  EXPECT_TRUE(dlg.m_bRunning);
                  // The field keeps what was typed, selected, with the focus.
                  EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), "abc");
                  ASSERT_NE(CWnd::GetFocus(), nullptr);
                  EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_PORT);
                  // Both start at -1, which no selection gives, so a GetSel that wrote nothing
                  // would fail. A range of 0 to 3 covers all of "abc", and the next key typed
                  // replaces it.
                  int start = -1;
                  int end = -1;
                  static_cast<CEdit*>(dlg.GetDlgItem(IDC_PORT))->GetSel(start, end);
                  EXPECT_EQ(start, 0);
                  EXPECT_EQ(end, 3);
                  // The refused Enter left the loop running, so Escape is needed to end it. It
                  // does so although the field still holds "abc", so cancelling does not check the
                  // port.
                  PressKey(&dlg, Key::Escape);
              }),
              IDCANCEL);
    EXPECT_EQ(StoredPort(), std::to_string(m_port));
}

TEST_F(ModalTest, EnterAndSpaceOnAFocusedPushButtonClickIt) {
    EXPECT_EQ(RunModal([](CZemServerDlg& dlg) {
                  ASSERT_NE(CWnd::GetFocus(), nullptr);
                  // Enter goes to the control with the focus, so the test first makes sure that
                  // this is the stop button. In a text field the same key would end the dialog
                  // with IDOK.
                  ASSERT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_STOP_SERVER);
                  PressKey(&dlg, Key::Enter);
                  EXPECT_FALSE(dlg.m_bRunning);
                  ExpectShows(dlg, Shown::Stopped);
                  EXPECT_TRUE(dlg.IsWindowVisible());

                  // Stopping disables the stop button and enables the start button, so the focus
                  // is moved there by hand before Space is pressed.
                  dlg.m_btnStart.SetFocus();
                  PressKey(&dlg, Key::Space);
                  EXPECT_TRUE(dlg.m_bRunning);
                  ExpectShows(dlg, Shown::Running);
                  EXPECT_TRUE(dlg.IsWindowVisible());
                  PressKey(&dlg, Key::Escape);
              }),
              IDCANCEL);
}

TEST_F(ModalTest, WhileAProxyHoldsTheWindowEveryEndingOnlyHidesIt) {
    // The same three requests end the dialog when no proxy holds it. Here they are run one after
    // the other in a single modal loop, which is possible only because none of them ends it.
    const std::vector<std::pair<const char*, std::function<void(CZemServerDlg&)>>> endings{
        {"escape", [](CZemServerDlg& dlg) { PressKey(&dlg, Key::Escape); }},
        {"enter",
         [](CZemServerDlg& dlg) {
             FocusPortField(dlg);
             PressKey(&dlg, Key::Enter);
         }},
        {"close_request", [](CZemServerDlg& dlg) { dlg.SendMessage(WM_CLOSE); }},
    };
    EXPECT_EQ(RunModal([&](CZemServerDlg& dlg) {
                  // Made while the window is the main window, the proxy holds it.
                  auto* proxy = new CZemServerDlgAutoProxy();
                  ASSERT_EQ(dlg.m_pAutoProxy, proxy);
                  for (const auto& [name, ending] : endings) {
                      SCOPED_TRACE(name);
                      // The ending before this one hid the window. Without showing it again, the
                      // check that it is hidden would pass whatever the next ending did.
                      dlg.ShowWindow(SW_SHOWNORMAL);
                      ending(dlg);
                      EXPECT_FALSE(dlg.IsWindowVisible());
                      // Hiding must not touch the server: the state and the real port are both
                      // checked, since the flag alone would not show a listener that had gone.
                      EXPECT_TRUE(dlg.m_bRunning);
                      EXPECT_TRUE(IsListening(m_port));
                  }
                  // Let go, the proxy gives the window back; the program, started by the
                  // user, goes on.
                  proxy->InternalRelease();
                  EXPECT_EQ(dlg.m_pAutoProxy, nullptr);
                  dlg.ShowWindow(SW_SHOWNORMAL);
                  // With the proxy gone the same key that only hid the window before now ends the
                  // loop, and the server is still running when it does.
                  PressKey(&dlg, Key::Escape);
              }),
              IDCANCEL);
    EXPECT_TRUE(m_runningAfterLoop);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

}  // namespace
}  // namespace zemtest
