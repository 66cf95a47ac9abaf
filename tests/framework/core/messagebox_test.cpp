/*
 * Checks what AfxMessageBox does when no window is used: the text goes to standard error behind
 * the program's name, or into a MessageBoxCapture if one exists.
 */
#include "framework/core/messagebox.h"
#include "tests/support/messageboxcapture.h"

#include <gtest/gtest.h>

#include "framework/core/stringtable.h"

namespace {

TEST(MessageBoxTest, WithoutAWindowTheTextIsOneLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox("first line\nsecond line", MB_OK), IDOK);
    // The line break inside the text has become a blank, and one newline ends the whole line.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(AfxGetAppName().GetString()) + ": first line second line\n");
    // The executable's own name, as the build named the test binary.
    EXPECT_EQ(AfxGetAppName(), ZEM_TEST_PROGRAM);
}

TEST(MessageBoxTest, ACaptureRecordsInsteadOfShowingAndStringIdsAreLookedUp) {
    AfxRegisterStrings({{4711, "from the table"}});
    zemtest::MessageBoxCapture capture;
    ::testing::internal::CaptureStderr();
    AfxMessageBox("direct");
    AfxMessageBox(4711u);
    // 4712 was never registered, so its box is recorded with an empty text.
    AfxMessageBox(4712u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"direct", "from the table", ""}));
}

}  // namespace
