#pragma once
// The help that F1 shows: what the window does, and where its manual page and README are
// for the program that runs.

#include <string>

// The help text for the program at executablePath: the source tree's manual page and
// README when it is the program in the build folder, else the installed ones beside it.
// Each file has a line of its own, and only files that exist are named; without any, the
// text points at zemserver(1).
std::string ZemServerHelpText(const std::string& executablePath);
