#pragma once
// Where the running program lives.

#include <string>

#include "framework/core/cstring.h"

// The executable's file name without its folder (the caption of every message box and the
// prefix of every line the program writes on standard error).
CString AfxGetAppName();

namespace zem {

// The running executable's full path; empty when the system does not tell. A program
// whose file was replaced while it ran (rebuilt, reinstalled) gets the path of the file
// that replaced it, not the system's "<path> (deleted)".
std::string ExecutablePath();

}  // namespace zem
