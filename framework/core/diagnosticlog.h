#pragma once
// An opt-in log on standard error. The program logs nothing unless the user names what
// to log in ZEMSERVER_LOG, a comma-separated list of channels ("connections").

#include "framework/core/cstring.h"

namespace zem {

// Whether ZEMSERVER_LOG names channel (read as commalist.h reads a list). The variable is
// read on every call, so it must not change while other threads may log.
bool LogEnabled(const char* channel);

// Writes "<application name>: <line>" and a line break to standard error in one write, so
// that lines of several threads never run into each other. Callable from any thread;
// nothing is reported when standard error cannot be written.
void LogLine(const CString& line);

// The description of the error number nError (an errno value), as a log line names it:
// "Connection reset by peer". The system's own words, except that on Windows the socket
// errors, which its C runtime does not describe, get the words other systems use.
// Callable from any thread.
CString ErrorText(int nError);

}  // namespace zem
