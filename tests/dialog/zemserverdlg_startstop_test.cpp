// "Start Server" and "Stop Server", the listener's failure, and which port a start uses.

#include "server/serversequences.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/processcounts.h"
#include "tests/support/waituntil.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using StartStopTest = ServerDialogTest;

// Clicks the two buttons and checks the window's state, the messages and the real ports against
// each other. For the failures a PortBlocker takes the port and the port is stored, both before
// the window opens; the listener's notice then waits until the test pumps events, which leaves
// room to hide, minimise or destroy the window first. PortInUseMessage repeats the expected
// message letter for letter, odd spelling included, because whole strings are compared.
std::string PortInUseMessage(int port) {
    return "Unable to open requested port " + std::to_string(port) +
           " to this server. May be nother server running on this port. Please specify another port and start "
           "server again.";
}

TEST_F(StartStopTest, StopAndStartToggleTheStateAndThePort) {
    CZemServerDlg& dlg = OpenListening();
    LoopbackClient peer(m_port);
    ASSERT_TRUE(peer.Connected());

    zemtest::Click(&dlg.m_btnStop);
    EXPECT_FALSE(dlg.m_bRunning);
    ExpectShows(dlg, Shown::Stopped);
    // Checked without waiting: the port has to be closed by the time the click returns. After a
    // start the port is polled instead, since the listener may open it a little later than the
    // window shows the running state.
    EXPECT_FALSE(IsListening(m_port));
    EXPECT_TRUE(peer.SeesClose());
    // Stopped, the server has no thread left.
    EXPECT_TRUE(WaitUntil([this] { return CountThreads() <= m_threadsBefore; }));

    zemtest::Click(&dlg.m_btnStart);
    EXPECT_TRUE(dlg.m_bRunning);
    ExpectShows(dlg, Shown::Running);
    EXPECT_TRUE(WaitUntil([this] { return IsListening(m_port); }));
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// The button pressed from the keyboard disables itself: the focus goes on to the next
// enabled control in Tab order, and Tab goes on from there.
TEST_F(StartStopTest, TheFocusGoesOnFromTheButtonThatDisablesItself) {
    CZemServerDlg& dlg = OpenListening();
    const struct {
        const char* name;
        CButton& button;
    } clicks[] = {{"stop", dlg.m_btnStop}, {"start", dlg.m_btnStart}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        click.button.SetFocus();
        zemtest::PressKey(&dlg, zemtest::Key::Space);
        ASSERT_EQ(dlg.m_bRunning, &click.button == &dlg.m_btnStart);
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_STATUS_TEXT);
        zemtest::PressKey(&dlg, zemtest::Key::Tab);
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_PORT);
    }
}

TEST_F(StartStopTest, APortInUseLeadsToTheStoppedStateWithTheMessageOnce) {
    PortBlocker blocker;
    ASSERT_NE(blocker.Port(), 0);
    StorePort(std::to_string(blocker.Port()));
    CZemServerDlg& dlg = OpenWithoutServingEvents();
    // Hidden on purpose, so that the later check for a visible window proves that the notice
    // itself brought it back.
    dlg.ShowWindow(SW_HIDE);

    ASSERT_TRUE(PumpUntil([this] { return !m_boxes.Texts().empty(); }));
    // Serves whatever is still queued after the first message, so that a second one would be
    // caught by the comparison that follows.
    PumpPending();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{PortInUseMessage(blocker.Port())});
    EXPECT_FALSE(dlg.m_bRunning);
    ExpectShows(dlg, Shown::Stopped);
    // The notice brings the window back for the user to pick another port.
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.IsIconic());

    // "Stop Server" is disabled and would do nothing anyway.
    zemtest::Click(&dlg.m_btnStop);
    EXPECT_EQ(m_boxes.Texts().size(), 1u);

    // The port must be free before the click, or the start would fail again and add a second
    // message.
    blocker.Release();
    zemtest::Click(&dlg.m_btnStart);
    ExpectShows(dlg, Shown::Running);
    EXPECT_TRUE(WaitUntil([&blocker] { return IsListening(blocker.Port()); }));
    PumpPending();
    EXPECT_EQ(m_boxes.Texts().size(), 1u);
}

TEST_F(StartStopTest, TheFailureNoticeRestoresAMinimisedWindow) {
    PortBlocker blocker;
    StorePort(std::to_string(blocker.Port()));
    CZemServerDlg& dlg = OpenWithoutServingEvents();
    // Minimised before any event is served, so the notice meets the window in this state.
    dlg.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([this] { return !m_boxes.Texts().empty(); }));
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.IsIconic());
}

TEST_F(StartStopTest, AFailureNoticeThatFindsTheWindowGoneShowsNothing) {
    PortBlocker blocker;
    ASSERT_NE(blocker.Port(), 0);
    StorePort(std::to_string(blocker.Port()));
    CZemServerDlg& dlg = OpenWithoutServingEvents();
    // Once the listener has ended, its notice is queued for the window's thread; the
    // window goes before the notice runs, as when an automation client lets go.
    CloseServer(&dlg);
    dlg.DestroyWindow();
    // Runs the queued notice with its window gone; without this the check for no messages would
    // prove nothing.
    PumpPending();
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(StartStopTest, APortTypedButNotSavedIsDroppedByStart) {
    CZemServerDlg& dlg = OpenListening();
    // Picked while the server still holds m_port, so the two ports differ and the checks below can
    // tell which one the start used.
    const int typed = FreePort();
    zemtest::Click(&dlg.m_btnStop);
    dlg.SetDlgItemText(IDC_PORT, std::to_string(typed).c_str());

    zemtest::Click(&dlg.m_btnStart);
    // The start puts the stored port back into the field, so the field shows the port really
    // listened on.
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), std::to_string(m_port).c_str());
    EXPECT_TRUE(WaitUntil([this] { return IsListening(m_port); }));
    EXPECT_FALSE(IsListening(typed));
}

TEST_F(StartStopTest, APortSavedWhileRunningTakesEffectAfterStopAndStart) {
    CZemServerDlg& dlg = OpenListening();
    const int saved = FreeSavablePort();
    ASSERT_NE(saved, 0);
    dlg.SetDlgItemText(IDC_PORT, std::to_string(saved).c_str());
    zemtest::Click(&Item(IDC_SAVE));
    ASSERT_EQ(StoredPort(), std::to_string(saved));
    // Saving changes only the setting: the old port stays open and the new one closed until the
    // stop and start below.
    EXPECT_TRUE(IsListening(m_port));
    EXPECT_FALSE(IsListening(saved));

    zemtest::Click(&dlg.m_btnStop);
    zemtest::Click(&dlg.m_btnStart);
    EXPECT_TRUE(WaitUntil([saved] { return IsListening(saved); }));
    EXPECT_FALSE(IsListening(m_port));
    EXPECT_TRUE(m_boxes.Texts().empty());
}

}  // namespace
}  // namespace zemtest
