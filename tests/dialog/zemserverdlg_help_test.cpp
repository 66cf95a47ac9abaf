// F1 in the window run as start-up runs it: the help shows in one box at a time, however
// often F1 comes while it shows, from the window behind it or from the box itself.

#include <algorithm>

#include "framework/core/messagebox.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/wndmessagebox.h"
#include "tests/dialog/modalrun.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

using zemtest::Key;

// Real boxes instead of the fixture's capture, each asked for while another shows counted:
// such a box is not shown (it would wait for an answer that the test gives only once).
class HelpBoxTest : public ServerDialogTest {
protected:
    void SetUp() override {
        ServerDialogTest::SetUp();
        zem::UseWindowMessageBoxes(true);
        m_realBoxes =
            zem::SetMessageBoxPresenter([this](const std::string& text, const std::string& caption, UINT type) {
                if (m_showing) {
                    ++m_askedWhileShowing;
                    return IDOK;
                }
                m_showing = true;
                const int answer = m_realBoxes(text, caption, type);
                m_showing = false;
                return answer;
            });
    }
    void TearDown() override {
        zem::UseWindowMessageBoxes(false);
        ServerDialogTest::TearDown();
    }

    zem::MessageBoxPresenter m_realBoxes;
    bool m_showing = false;
    int m_askedWhileShowing = 0;
};

TEST_F(HelpBoxTest, F1ShowsOneHelpBoxAtATime) {
    m_port = FreeSavablePort();
    StorePort(std::to_string(m_port));
    m_dlg = std::make_unique<CZemServerDlg>();
    const ModalEnding ending = RunModalAsStartUp(*m_dlg, m_port, [this](CZemServerDlg& dlg) {
        for (const char* round : {"first", "after the box was answered"}) {
            SCOPED_TRACE(round);
            std::vector<OpenMessageBox> shown;
            std::size_t shownAfterMoreF1 = 0;
            // Runs in the help box's own loop.
            AfxPostToMainThread([&] {
                shown = OpenMessageBoxes();
                for (int i = 0; i < 3; ++i) {
                    PressKey(&dlg, Key::F1);
                    PressKeyWhereFocused(Key::F1);
                }
                PumpPending();
                shownAfterMoreF1 = OpenMessageBoxes().size();
                zem::DismissMessageBoxes();
            });
            PressKey(&dlg, Key::F1);

            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].informationIcon);
            EXPECT_NE(shown[0].text.find("Start Server"), std::string::npos) << shown[0].text;
            EXPECT_EQ(shownAfterMoreF1, 1u);
            EXPECT_EQ(m_askedWhileShowing, 0);
            EXPECT_TRUE(OpenMessageBoxes().empty());
            EXPECT_TRUE(dlg.IsWindowVisible());
            EXPECT_TRUE(dlg.m_bRunning);
        }
        PressKey(&dlg, Key::Escape);
    });
    EXPECT_EQ(ending.result, IDCANCEL);
}

}  // namespace
}  // namespace zemtest
