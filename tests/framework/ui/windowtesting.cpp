/*
 * Defines the tests' dialog template and hands the window layer a callback that registers it under
 * IDD_TEST_DIALOG.
 */
#include "tests/framework/ui/windowtesting.h"

#include "framework/ui/dialogtemplate.h"
#include "framework/ui/wndresources.h"

namespace zemtest {

namespace {

const DialogTemplate kTestDialog{
    0,
    0,
    120,
    60,
    "Test",
    8,
    "MS Shell Dlg",
    WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    {{IDC_TEST_BUTTON, DialogControlKind::PushButton, "Press", 10, 10, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
     {IDC_TEST_EDIT, DialogControlKind::Edit, "", 10, 30, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL}}};

// Stays below kTestDialog, so that the template is initialized before the callback can pass on its
// address.
const OffscreenWindowLayer g_windowLayer{"test_framework",
                                         [] { AfxRegisterDialogTemplate(IDD_TEST_DIALOG, &kTestDialog); }};

}  // namespace

}  // namespace zemtest
