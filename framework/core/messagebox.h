#pragma once
// AfxMessageBox: tells the user something and waits until it is acknowledged.
//
// Who shows the text is decided at run time, never by the caller:
//  - the installed presenter (the window layer installs real, modal message boxes; a test
//    may install one that records the text);
//  - else standard error: "<application name>: <text>" as one line (line breaks become
//    blanks), and the box counts as answered with IDOK.
// The caption of a real box is AfxGetAppName(). Callable from any thread; a real box is
// shown by the window layer on the main thread only, and a worker thread must not call it.

#include <functional>
#include <string>

#include "framework/core/cstring.h"
#include "framework/core/executable.h"
#include "framework/core/types.h"

#ifndef ZEM_PLATFORM_API
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
#endif

// Shows lpszText, with the exclamation icon unless nType names another; returns IDOK once
// the user has acknowledged it.
int AfxMessageBox(const char* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// Shows the string-table entry nIDPrompt (see AfxSetStringTable); an id without text shows
// the empty text.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

namespace zem {

// Shows text modally with the given caption and returns the button pressed.
using MessageBoxPresenter = std::function<int(const std::string& text, const std::string& caption, UINT type)>;

// What AfxMessageBox does without a presenter, for a presenter that cannot show a box
// where it is called: writes text on standard error as one line through LogLine (line
// breaks become blanks; a line that cannot be written is dropped) and returns IDOK.
int PrintMessageBoxLine(const std::string& text);

// Installs (or with an empty function removes) the presenter of message boxes and returns
// the one it replaces, so that whoever installs one for a while can put the other back.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace zem
