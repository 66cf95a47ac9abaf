// Opening the server control window: what it shows, what it listens on, how it presents
// itself to the desktop.

#include "dialog/dlgproxy.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using OpenTest = ServerDialogTest;

TEST_F(OpenTest, ShowsTheRunningStateAndListensOnTheStoredPort) {
    CZemServerDlg& dlg = OpenListening();
    EXPECT_TRUE(dlg.m_bRunning);
    ExpectShows(dlg, Shown::Running);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), std::to_string(m_port).c_str());
    EXPECT_EQ(dlg.m_nPort, m_port);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_TRUE(m_boxes.Texts().empty());
}

struct StoredPortCase {
    const char* name;
    const char* stored;  // nullptr: nothing stored
    const char* shown;
};

class OpenPortFieldTest : public ServerDialogTest, public ::testing::WithParamInterface<StoredPortCase> {};

// The field shows the setting as read, without any check or message: a setting that Save
// would refuse is refused only when saved.
TEST_P(OpenPortFieldTest, ShowsTheStoredSettingAsRead) {
    const StoredPortCase& c = GetParam();
    if (c.stored != nullptr) {
        StorePort(c.stored);
    }
    CZemServerDlg& dlg = Open();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), c.shown);
    // These ports are fixed (9000, 8080), so another program may hold one of them; only
    // the listener's own report of that may appear, never a complaint about the setting.
    for (const std::string& text : m_boxes.Texts()) {
        EXPECT_EQ(text.rfind("Unable to open requested port", 0), 0u) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OpenPortFieldTest,
                         ::testing::Values(StoredPortCase{"none", nullptr, "9000"},
                                           StoredPortCase{"letters", "abc", "0"},
                                           StoredPortCase{"below_the_range", "80", "80"},
                                           StoredPortCase{"leading_zero", "08080", "8080"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(OpenTest, FocusStartsOnTheFirstEnabledTabStopAndTabFollowsTheTemplate) {
    CZemServerDlg& dlg = OpenListening();
    ASSERT_NE(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_STOP_SERVER);
    // "Start Server" is disabled while running, so the round trip skips it.
    for (int expected : {IDC_STATUS_TEXT, IDC_PORT, IDC_SAVE, IDC_STOP_SERVER}) {
        zemtest::PressKey(&dlg, zemtest::Key::Tab);
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), expected);
    }
}

TEST_F(OpenTest, PresentsItselfAsAFixedSizeWindowWithItsIcon) {
    CZemServerDlg& dlg = OpenListening();
    const zemtest::WindowTraits traits = zemtest::DescribeWindow(&dlg);
    EXPECT_EQ(traits.title, "Server");
    EXPECT_TRUE(traits.fixedSize);
    EXPECT_TRUE(traits.minimizeButton);
    EXPECT_FALSE(traits.maximizeButton);
    EXPECT_TRUE(traits.ownTaskbarEntry);
    EXPECT_EQ(traits.iconSizes, (std::vector<int>{32, 48}));
    EXPECT_NE(dlg.m_hIcon, nullptr);
    EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
    EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
    EXPECT_EQ(dlg.OnQueryDragIcon(), dlg.m_hIcon);
}

TEST_F(OpenTest, CarriesItsRunTimeClassRecord) {
    CZemServerDlg& dlg = Open();
    EXPECT_STREQ(dlg.GetRuntimeClass()->m_lpszClassName, "CZemServerDlg");
    EXPECT_TRUE(dlg.IsKindOf(&CDialog::classCDialog));
    EXPECT_TRUE(dlg.IsKindOf(&CZemServerDlg::classCZemServerDlg));
    const CObject& plainDialog = CDialog(IDD_SERVER_DIALOG);
    EXPECT_FALSE(plainDialog.IsKindOf(&CZemServerDlg::classCZemServerDlg));
}

TEST_F(OpenTest, DestroyingTheWindowObjectTellsTheProxyThatHoldsIt) {
    Open();
    // A proxy made while the window is the main window holds it.
    auto* proxy = new CZemServerDlgAutoProxy();
    ASSERT_EQ(proxy->m_pDialog, m_dlg.get());
    ASSERT_EQ(m_dlg->m_pAutoProxy, proxy);
    m_dlg.reset();
    EXPECT_EQ(proxy->m_pDialog, nullptr);
    proxy->InternalRelease();
}

TEST_F(OpenTest, OnceTheWindowIsDestroyedItsControlsAnswerForNothing) {
    CZemServerDlg& dlg = Open();
    Item(IDC_PORT).SetFocus();
    ASSERT_NE(CWnd::GetFocus(), nullptr);
    // The widgets go only when control is back in the event loop; until then they must
    // not lead back to the control objects that went with the window.
    dlg.DestroyWindow();
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(dlg.m_btnStart.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg.m_staticStatus.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_PORT), nullptr);
}

TEST_F(OpenTest, AWindowDestroyedWhileTheServerRunsEndsTheServerFirst) {
    OpenListening();
    m_dlg.reset();
    EXPECT_FALSE(IsListening(m_port));
}

}  // namespace
}  // namespace zemtest
