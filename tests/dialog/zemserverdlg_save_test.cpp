// "Save": the port field is validated (an integer from 1000 to 15000) and stored.

#include "framework/ui/controls.h"
#include "tests/dialog/serverdialogfixture.h"
#include "tests/support/windowdriving.h"

namespace zemtest {
namespace {

constexpr char kIntegerMessage[] = "Please enter an integer.";
constexpr char kRangeMessage[] = "Please enter an integer between 1000 and 15000.";

struct SaveCase {
    const char* name;
    const char* typed;
    const char* stored;   // nullptr: refused
    const char* message;  // nullptr: none
};

class SaveTest : public ServerDialogTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, StoresAcceptedPortsAndRefusesTheRest) {
    const SaveCase& c = GetParam();
    CZemServerDlg& dlg = OpenListening();
    const std::string before = std::to_string(m_port);
    dlg.SetDlgItemText(IDC_PORT, c.typed);

    zemtest::Click(&Item(IDC_SAVE));

    if (c.stored != nullptr) {
        EXPECT_EQ(StoredPort(), c.stored);
        EXPECT_EQ(dlg.m_nPort, std::stoi(c.stored));
        // The field keeps the text as typed.
        EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), c.typed);
        EXPECT_TRUE(m_boxes.Texts().empty());
    } else {
        EXPECT_EQ(StoredPort(), before);
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{c.message});
        // The field shows the stored port again, and has the focus for another try.
        EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), before.c_str());
        EXPECT_EQ(dlg.m_nPort, m_port);
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_PORT);
    }
    // Saving never moves the running listener.
    EXPECT_TRUE(IsListening(m_port));
    ExpectShows(dlg, Shown::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SaveTest,
    ::testing::Values(
        SaveCase{"lowest", "1000", "1000", nullptr}, SaveCase{"highest", "15000", "15000", nullptr},
        SaveCase{"below", "999", nullptr, kRangeMessage}, SaveCase{"above", "15001", nullptr, kRangeMessage},
        SaveCase{"trailing_letters", "1200abc", "1200", nullptr}, SaveCase{"leading_blanks", "  1200", "1200", nullptr},
        SaveCase{"plus_sign", "+1200", "1200", nullptr},
        SaveCase{"short_number_then_letters", "12abc", nullptr, kRangeMessage},
        SaveCase{"negative", "-1200", nullptr, kRangeMessage},
        SaveCase{"too_large_for_int", "99999999999999999999", nullptr, kRangeMessage},
        SaveCase{"letters", "abc", nullptr, kIntegerMessage}, SaveCase{"empty", "", nullptr, kIntegerMessage},
        SaveCase{"sign_without_digits", "- 5", nullptr, kIntegerMessage},
        // Only the first 64 characters are read: here they are all blanks.
        SaveCase{"number_past_64_characters", "                                                                1200",
                 nullptr, kIntegerMessage}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

using SaveWithStoredSettingTest = ServerDialogTest;

// A setting below the range is shown as read, and refused only when it is saved.
TEST_F(SaveWithStoredSettingTest, AStoredPortOutsideTheRangeIsRefusedWhenSaved) {
    StorePort("80");
    CZemServerDlg& dlg = Open();
    EXPECT_TRUE(m_boxes.Texts().empty());
    zemtest::Click(&Item(IDC_SAVE));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{kRangeMessage});
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PORT), "80");
    EXPECT_EQ(StoredPort(), "80");
}

}  // namespace
}  // namespace zemtest
