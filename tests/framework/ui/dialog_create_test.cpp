// Dialogs whose windows go by other ways than their own ending: given up in OnInitDialog,
// or taken along by the window that owns them.

#include <gtest/gtest.h>

#include <memory>

#include "framework/ui/dialog.h"
#include "framework/ui/mainthread.h"
#include "tests/framework/ui/windowtesting.h"

namespace zemtest {
namespace {

class SelfDestroyingDialog : public CDialog {
public:
    SelfDestroyingDialog() : CDialog(IDD_TEST_DIALOG) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        DestroyWindow();
        return TRUE;
    }
};

TEST(DialogCreateTest, AWindowGoneBeforeCreateReturnsIsReportedAsFailure) {
    SelfDestroyingDialog dlg;
    EXPECT_FALSE(dlg.Create(IDD_TEST_DIALOG));
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    PumpPending();
}

constexpr INT_PTR kLoopLeftRunning = -2;

// Once owned's window is gone, gives its modal loop a number of rounds to end by itself,
// then ends it so that the test cannot hang.
void EndIfStillLooping(CDialog& owned, int roundsLeft) {
    AfxPostToMainThread(&owned, [&owned, roundsLeft] {
        if (owned.GetSafeHwnd() == nullptr && roundsLeft == 0) {
            owned.EndDialog(static_cast<int>(kLoopLeftRunning));
            return;
        }
        EndIfStillLooping(owned, owned.GetSafeHwnd() == nullptr ? roundsLeft - 1 : roundsLeft);
    });
}

TEST(DialogCreateTest, AModalDialogWhoseOwnerGoesEndsItsLoop) {
    auto owner = std::make_unique<CDialog>(IDD_TEST_DIALOG);
    ASSERT_TRUE(owner->Create(IDD_TEST_DIALOG));
    CDialog owned(IDD_TEST_DIALOG, owner.get());
    AfxPostToMainThread(owner.get(), [&owner] { owner->DestroyWindow(); });
    EndIfStillLooping(owned, 100);
    EXPECT_EQ(owned.DoModal(), -1);
    owner.reset();
    PumpPending();
}

}  // namespace
}  // namespace zemtest
