#pragma once
// Commands a dialog takes besides its buttons: an item of its context menu with a Ctrl+letter
// shortcut, and a double-click on one of its controls. Each reaches the dialog's OnCommand
// as a button's click would, on the main thread.

#include "framework/ui/wnd.h"

// The notification of a double-click on a static control.
#ifndef ZEM_PLATFORM_API
inline constexpr UINT STN_DBLCLK = 1;
#endif

class CDialog;

namespace zem {

// From now on Ctrl and letter (a-z, either case) anywhere in dialog's window, and the item
// menuText of the window's context menu (on Windows also of its system menu), send
// dialog.OnCommand(nID, BN_CLICKED). An "&" in menuText marks the item's access key; the
// menu shows the shortcut beside it. Nothing without a window.
void AddWindowCommand(CDialog& dialog, UINT nID, const char* menuText, char letter);

// From now on a double-click on control (a control of a dialog) sends the dialog
// OnCommand(the control's id, STN_DBLCLK). Nothing without a window.
void NotifyDoubleClicks(CWnd& control);

}  // namespace zem
