// Real message boxes: what they show, and that the main window counts as disabled while
// one is open.

#include <gtest/gtest.h>

#include "framework/core/messagebox.h"
#include "framework/ui/dialog.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndmessagebox.h"
#include "tests/framework/ui/windowtesting.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

// Each test posts a task to the main thread before it calls AfxMessageBox, because that call does
// not return until the box is answered. The task runs while the box is open, records what
// OpenMessageBoxes reports and then dismisses the box, and the recorded values are checked once
// the call has returned. The fixture turns real boxes on before each test and off after it, and
// its app holds the main window pointer that the tests set.
class WindowMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { zem::UseWindowMessageBoxes(true); }
    void TearDown() override {
        // A dialog set as the main window is a local of the test body and already destroyed here,
        // so the pointer must not outlast the test.
        app.m_pMainWnd = nullptr;
        zem::UseWindowMessageBoxes(false);
    }

    CWinApp app;
};

TEST_F(WindowMessageBoxTest, ShowsTheTextWithTheCaptionAndDisablesTheMainWindowWhileOpen) {
    CDialog dlg(IDD_TEST_DIALOG);
    app.m_pMainWnd = &dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_DIALOG));
    ASSERT_TRUE(dlg.IsWindowEnabled());

    std::vector<zemtest::OpenMessageBox> seen;
    BOOL enabledWhileOpen = TRUE;
    AfxPostToMainThread([&] {
        // Both readings have to come before DismissMessageBoxes: afterwards the box is gone and
        // the main window is enabled again.
        seen = zemtest::OpenMessageBoxes();
        enabledWhileOpen = dlg.IsWindowEnabled();
        zem::DismissMessageBoxes();
    });
    EXPECT_EQ(AfxMessageBox("Port trouble.", MB_OK), IDOK);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, AfxGetAppName().str());
    EXPECT_EQ(seen[0].text, "Port trouble.");
    // The call passes MB_OK without an icon flag, so the exclamation mark is the default.
    EXPECT_TRUE(seen[0].exclamationIcon);
    ASSERT_EQ(seen[0].buttons.size(), 1u);
    EXPECT_NE(seen[0].buttons[0].find("OK"), std::string::npos);
    EXPECT_FALSE(enabledWhileOpen);
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_TRUE(zemtest::OpenMessageBoxes().empty());
}

TEST_F(WindowMessageBoxTest, AnIconTheCallerNamesReplacesTheExclamation) {
    std::vector<zemtest::OpenMessageBox> seen;
    AfxPostToMainThread([&] {
        seen = zemtest::OpenMessageBoxes();
        zem::DismissMessageBoxes();
    });
    EXPECT_EQ(AfxMessageBox("Help.", MB_OK | MB_ICONINFORMATION), IDOK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].informationIcon);
    EXPECT_FALSE(seen[0].exclamationIcon);
}

TEST_F(WindowMessageBoxTest, ALongFileNameIsNeverBrokenAcrossLines) {
#ifdef _WIN32
    GTEST_SKIP() << "the system's own message box lays out the text it is given, and breaks a word wider than its "
                    "widest line";
#endif
    // The path holds no space, so it counts as a single word, far longer than the words of the
    // sentence before it.
    const std::string path = "/home/someone/projects/checkouts/zemserver-with-a-long-folder-name/data/man/zemserver.1";
    std::vector<zemtest::OpenMessageBox> seen;
    AfxPostToMainThread([&] {
        seen = zemtest::OpenMessageBoxes();
        zem::DismissMessageBoxes();
    });
    EXPECT_EQ(
        AfxMessageBox(("The manual page of this program, which explains every switch and setting:\n" + path).c_str(),
                      MB_OK | MB_ICONINFORMATION),
        IDOK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].wordsFit);
}

TEST_F(WindowMessageBoxTest, ABoxWithoutAMainWindowStillShows) {
    app.m_pMainWnd = nullptr;
    std::size_t seen = 0;
    AfxPostToMainThread([&] {
        seen = zemtest::OpenMessageBoxes().size();
        zem::DismissMessageBoxes();
    });
    EXPECT_EQ(AfxMessageBox("Alone.", MB_OK), IDOK);
    EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace zemtest
