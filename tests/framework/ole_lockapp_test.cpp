// When the last automation object goes: the rule that ends a program started for a client,
// and the cases where the user keeps it.

#include <gtest/gtest.h>

#include "framework/core/messagebox.h"
#include "framework/ole/oleinit.h"
#include "framework/ui/dialog.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "framework/ui/wndmessagebox.h"
#include "framework/ui/wndresources.h"
#include "tests/framework/ole_testing.h"
#include "tests/support/eventloop.h"

namespace {

constexpr UINT IDD_TEST_MAIN = 9301;

const DialogTemplate kMainTemplate{0, 0, 120, 60, "Main", 8, "MS Shell Dlg", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, {}};

// Puts each test in the state of a program started for a client, without user control, and holds
// the CWinApp whose main window the rule looks at.
class LastObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxRegisterDialogTemplate(IDD_TEST_MAIN, &kMainTemplate);
        AfxOleSetUserCtrl(FALSE);
    }
    void TearDown() override {
        // The dialogs are locals of the test bodies and are gone by now, while app lives as long
        // as the fixture, so it must not keep pointing at one.
        app.m_pMainWnd = nullptr;
        // User control is kept outside the fixture, so it has to be put back for the tests that
        // follow.
        AfxOleSetUserCtrl(TRUE);
    }

    // An object made as the class factory makes it: it holds the program while it lives.
    static CCmdTarget* NewObject() { return new zemtest::CTestThing; }

    CWinApp app;
};

TEST_F(LastObjectTest, AnEnabledMainWindowIsDestroyedAndTheUserTakesOver) {
    CDialog dlg(IDD_TEST_MAIN);
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    app.m_pMainWnd = &dlg;
    CCmdTarget* first = NewObject();
    CCmdTarget* second = NewObject();

    // Two objects hold two locks, and this release takes one away. The rule runs when the count
    // reaches zero, inside the second release.
    first->InternalRelease();
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr) << "one object is still alive";
    EXPECT_FALSE(AfxOleGetUserCtrl());

    second->InternalRelease();
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(AfxOleGetUserCtrl());
    EXPECT_TRUE(AfxOleCanExitApp());
}

TEST_F(LastObjectTest, TheMainWindowsModalLoopEnds) {
    CDialog dlg(IDD_TEST_MAIN);
    app.m_pMainWnd = &dlg;
    CCmdTarget* object = NewObject();
    bool released = false;
    // Posted before DoModal, which does not return while its loop runs; that loop then carries out
    // the release.
    AfxPostToMainThread([&] {
        object->InternalRelease();
        released = true;
    });
    // Should the rule not end the loop, this ends it with a result of its own.
    AfxPostToMainThread([&] { AfxPostToMainThread(&dlg, [&] { dlg.EndDialog(IDCANCEL); }); });
    // A result of IDCANCEL would mean that the fallback ended the loop and the rule did not.
    const INT_PTR result = dlg.DoModal();
    EXPECT_TRUE(released);
    EXPECT_EQ(result, -1) << "the window was destroyed, not ended with a result";
    EXPECT_TRUE(AfxOleGetUserCtrl());
}

TEST_F(LastObjectTest, AMainWindowWithAMessageBoxOpenStaysUnderTheUsersControl) {
    CDialog dlg(IDD_TEST_MAIN);
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    app.m_pMainWnd = &dlg;
    CCmdTarget* object = NewObject();
    zem::UseWindowMessageBoxes(true);
    // Starts as TRUE so that the check below fails if the posted call never runs.
    BOOL enabledDuringBox = TRUE;
    AfxPostToMainThread([&] {
        enabledDuringBox = dlg.IsWindowEnabled();
        // The open box has disabled its owner. The rule does not destroy a disabled main window
        // but hands control to the user.
        object->InternalRelease();
        // Posted only after the release, so the box is still open while the rule runs. Without it
        // nothing here would close the box, and AfxMessageBox would not return.
        AfxPostToMainThread([] { zem::DismissMessageBoxes(); });
    });
    AfxMessageBox("A box of the main window.");
    zem::UseWindowMessageBoxes(false);

    EXPECT_FALSE(enabledDuringBox);
    // The lock count is back at zero although the window stays: being free to exit does not mean
    // being ended.
    EXPECT_TRUE(AfxOleCanExitApp());
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(dlg.IsWindowEnabled());
    EXPECT_TRUE(AfxOleGetUserCtrl());
    // From now on the program is the user's: another object's end changes nothing.
    NewObject()->InternalRelease();
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
    dlg.DestroyWindow();
}

TEST_F(LastObjectTest, AProgramTheUserControlsIsNotEnded) {
    AfxOleSetUserCtrl(TRUE);
    CDialog dlg(IDD_TEST_MAIN);
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    app.m_pMainWnd = &dlg;
    NewObject()->InternalRelease();
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(AfxOleGetUserCtrl());
    dlg.DestroyWindow();
}

TEST_F(LastObjectTest, WithoutAMainWindowTheEventLoopEnds) {
    CCmdTarget* object = NewObject();
    // With no window to destroy, the rule quits the event loop, so the release is posted to happen
    // while that loop is running.
    AfxPostToMainThread([object] { object->InternalRelease(); });
    EXPECT_TRUE(zemtest::RunEventLoopUntilQuit());
    EXPECT_TRUE(AfxOleGetUserCtrl());
}

TEST_F(LastObjectTest, AnUnlockFromAnotherThreadEndsTheProgramOnTheMainThread) {
    CDialog dlg(IDD_TEST_MAIN);
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    app.m_pMainWnd = &dlg;
    AfxOleLockApp();
    // The join completes the unlock before the next check, and nothing has been pumped yet, so the
    // window must still be there. PumpUntil then lets the main thread do the work.
    std::thread([] { AfxOleUnlockApp(); }).join();
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr) << "windows are touched on the main thread only";
    EXPECT_TRUE(zemtest::PumpUntil([&] { return dlg.GetSafeHwnd() == nullptr; }));
    EXPECT_TRUE(AfxOleGetUserCtrl());
}

TEST_F(LastObjectTest, AnUnmatchedUnlockChangesNothing) {
    CDialog dlg(IDD_TEST_MAIN);
    ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
    app.m_pMainWnd = &dlg;
    ASSERT_TRUE(AfxOleCanExitApp());
    AfxOleUnlockApp();
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(AfxOleGetUserCtrl());
    // Shows that the unmatched unlock did not take the count below zero: from -1 this object would
    // bring it to 0, and AfxOleCanExitApp would be true.
    CCmdTarget* object = NewObject();
    EXPECT_FALSE(AfxOleCanExitApp());
    object->InternalRelease();
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

// An instance that can expect no client (none came, or its bus went) ends by the same rule.
TEST_F(LastObjectTest, AnAbsentClientEndsTheProgramAsTheLastObjectsEndWould) {
    // Disabling the window has the effect of an open message box without showing one. In the last
    // row the live object holds the rule back, so neither the window nor user control changes.
    const struct {
        const char* name;
        bool objectAlive;
        bool windowEnabled;
        bool windowDestroyed;
        BOOL userCtrlAfter;
    } cases[] = {
        {"no object", false, true, true, TRUE},
        {"no object, a message box open", false, false, false, TRUE},
        {"an object alive", true, true, false, FALSE},
    };
    for (const auto& c : cases) {
        AfxOleSetUserCtrl(FALSE);
        CDialog dlg(IDD_TEST_MAIN);
        ASSERT_TRUE(dlg.Create(IDD_TEST_MAIN));
        app.m_pMainWnd = &dlg;
        dlg.EnableWindow(c.windowEnabled ? TRUE : FALSE);
        CCmdTarget* object = c.objectAlive ? NewObject() : nullptr;

        zem::ShutDownForAbsentClient();
        EXPECT_EQ(dlg.GetSafeHwnd() == nullptr, c.windowDestroyed) << c.name;
        EXPECT_EQ(AfxOleGetUserCtrl(), c.userCtrlAfter) << c.name;

        // Control goes to the user first, so that releasing the object does not set off the rule
        // for this row's window.
        AfxOleSetUserCtrl(TRUE);
        if (object != nullptr) {
            object->InternalRelease();
        }
        dlg.DestroyWindow();
    }
}

}  // namespace
