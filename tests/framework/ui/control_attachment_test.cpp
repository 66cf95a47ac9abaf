// Objects attached to a dialog's controls by DDX_Control: whichever of the window, the
// dialog object and the attached object goes first, the others are left with no window
// rather than a dangling one, and a control always has exactly one object answering for it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/ui/controls.h"
#include "framework/ui/dialog.h"
#include "framework/ui/dialogdataexchange.h"
#include "framework/ui/wndresources.h"
#include "tests/framework/ui/windowtesting.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

constexpr UINT IDD_TWO_BUTTONS = 9310;
constexpr int IDC_FIRST = 9311;
constexpr int IDC_SECOND = 9312;

const DialogTemplate kTwoButtons{
    0,
    0,
    120,
    60,
    "Two",
    8,
    "MS Shell Dlg",
    WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    {{IDC_FIRST, DialogControlKind::PushButton, "First", 10, 10, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
     {IDC_SECOND, DialogControlKind::PushButton, "Second", 60, 10, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP}}};

// Attaches the objects it is given to their controls in DoDataExchange, and counts the
// clicks that reach it.
class AttachingDialog : public CDialog {
public:
    AttachingDialog() : CDialog(IDD_TWO_BUTTONS) { AfxRegisterDialogTemplate(IDD_TWO_BUTTONS, &kTwoButtons); }

    std::vector<std::pair<int, CWnd*>> m_attach;
    std::vector<UINT> m_clicks;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        for (const auto& [nID, pControl] : m_attach) {
            DDX_Control(pDX, nID, *pControl);
        }
    }
    BOOL OnCommand(UINT nID, UINT nNotifyCode) override {
        m_clicks.push_back(nID);
        return CDialog::OnCommand(nID, nNotifyCode);
    }
};

TEST(ControlAttachmentTest, AnAttachedObjectAnswersForItsControlUntilItGoes) {
    AttachingDialog dlg;
    auto button = std::make_unique<CButton>();
    dlg.m_attach = {{IDC_FIRST, button.get()}};
    ASSERT_TRUE(dlg.Create(IDD_TWO_BUTTONS));
    EXPECT_EQ(dlg.GetDlgItem(IDC_FIRST), button.get());
    EXPECT_EQ(button->GetDlgCtrlID(), IDC_FIRST);
    EXPECT_NE(button->GetSafeHwnd(), nullptr);

    button.reset();
    // The object the window keeps for the control answers again, for calls and for clicks
    // (on a window shown, as a user's click needs).
    CWnd* kept = dlg.GetDlgItem(IDC_FIRST);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetDlgCtrlID(), IDC_FIRST);
    dlg.ShowWindow(SW_SHOW);
    Click(kept);
    EXPECT_EQ(dlg.m_clicks, std::vector<UINT>{static_cast<UINT>(IDC_FIRST)});
    dlg.DestroyWindow();
    PumpPending();
}

// The window or the whole dialog goes while the attached object stays.
struct WindowGoneCase {
    const char* name;
    std::function<void(std::unique_ptr<AttachingDialog>&)> end;
};

void PrintTo(const WindowGoneCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlAttachmentWindowGoneTest : public ::testing::TestWithParam<WindowGoneCase> {};

TEST_P(ControlAttachmentWindowGoneTest, LeavesTheAttachedObjectWithoutAWindow) {
    CButton button;
    auto dlg = std::make_unique<AttachingDialog>();
    dlg->m_attach = {{IDC_FIRST, &button}};
    ASSERT_TRUE(dlg->Create(IDD_TWO_BUTTONS));
    ASSERT_NE(button.GetSafeHwnd(), nullptr);

    GetParam().end(dlg);
    PumpPending();

    EXPECT_EQ(button.GetSafeHwnd(), nullptr);
    EXPECT_EQ(button.GetDlgCtrlID(), 0);
    EXPECT_EQ(button.EnableWindow(FALSE), FALSE);
    EXPECT_EQ(button.IsWindowVisible(), FALSE);
    button.SetWindowText("gone");
    EXPECT_EQ(button.GetWindowText(), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, ControlAttachmentWindowGoneTest,
                         ::testing::Values(WindowGoneCase{"DestroyWindow", [](auto& dlg) { dlg->DestroyWindow(); }},
                                           WindowGoneCase{"DialogObjectDestroyed", [](auto& dlg) { dlg.reset(); }}),
                         [](const ::testing::TestParamInfo<WindowGoneCase>& param) { return param.param.name; });

TEST(ControlAttachmentTest, EachControlHasOneAttachedObjectAndAnObjectOneControl) {
    AttachingDialog dlg;
    CButton first;
    CButton second;
    dlg.m_attach = {{IDC_FIRST, &first}, {IDC_SECOND, &first}, {IDC_FIRST, &second}};
    ASSERT_TRUE(dlg.Create(IDD_TWO_BUTTONS));
    // DDX_Control attaches only an object without a window, so first stays off the second
    // control; the second object attached to the first control takes it over from first.
    EXPECT_EQ(dlg.GetDlgItem(IDC_FIRST), &second);
    EXPECT_EQ(second.GetDlgCtrlID(), IDC_FIRST);
    EXPECT_EQ(first.GetSafeHwnd(), nullptr);
    EXPECT_NE(dlg.GetDlgItem(IDC_SECOND), &first);
    EXPECT_NE(dlg.GetDlgItem(IDC_SECOND), nullptr);

    dlg.DestroyWindow();
    PumpPending();
    EXPECT_EQ(second.GetSafeHwnd(), nullptr);
}

}  // namespace
}  // namespace zemtest
