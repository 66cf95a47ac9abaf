#pragma once
// The help that F1 shows: what the window does, and where its manual page and README are
// for the program that runs.

#include <string>

// The help text for the program at executablePath, naming the files that a user of its
// platform has: on Linux the manual page and the README, on Windows the README and
// docs\windows.md. For the program in the build folder they are the source tree's (and the
// build's manual page), else the installed ones beside it. Each file has a line of its own,
// and only files that exist are named; without any, the text says where they are to be had
// (the manual page zemserver(1); the installer's files).
std::string ZemServerHelpText(const std::string& executablePath);
