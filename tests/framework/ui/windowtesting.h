#pragma once
// Shared by the framework's window tests: the window layer (on Linux on the offscreen
// desktop; made once for the binary) with a small dialog template of the tests' own, and
// serving the main thread's events.

#include "framework/core/types.h"
#include "tests/support/windowlayer.h"

namespace zemtest {

// A plain captioned dialog with a push button and after it an edit field, registered
// before the first test.
inline constexpr UINT IDD_TEST_DIALOG = 9300;
inline constexpr int IDC_TEST_BUTTON = 9301;
inline constexpr int IDC_TEST_EDIT = 9302;

}  // namespace zemtest
