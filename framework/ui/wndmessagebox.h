#pragma once
// Real message boxes for AfxMessageBox, shown by the window layer.
//
// AfxWinInit installs them when there is a display. A box is modal, shows the caption,
// text and exclamation icon that AfxMessageBox passes and an OK button, and is owned by
// the main window when there is one: while it is open that window counts as disabled
// (CWnd::IsWindowEnabled is FALSE). Widgets live on the main thread only, so a box asked
// for on another thread becomes the standard-error line instead.

namespace zem {

// Makes AfxMessageBox show real boxes (true) or fall back to its standard-error line
// (false).
void UseWindowMessageBoxes(bool bUse);

// Answers every open box with OK, as if the user had pressed it. Each box's caller
// returns once its own loop has unwound. Main thread only.
void DismissMessageBoxes();

}  // namespace zem
