#pragma once
// The answers to "--help", "-h" and "--version": the usage text and the version, printed
// before anything else starts, so that asking opens no window, touches no settings store,
// writes no registration and needs no bus.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "framework/ole/commandline.h"

// When an argument (after the program's name) is exactly "--help", "-h" or "--version"
// (case-sensitive; the first such argument counts), prints the usage text or the version
// line on out and returns the exit code, 0, or 1 when out cannot be written. Otherwise
// prints nothing and returns nullopt: every other argument, "/help", "-help", "/?" and the
// start-up switches among them, goes on to the program's start-up as before.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::FILE* out);

// The whole command line as start-up reads it (CWinApp::ParseCommandLine).
CCommandLineInfo ReadCommandLine(int argc, const char* const* argv);

// When "--port" is given without a port (see CCommandLineInfo), prints why and the usage
// text on err and returns the exit code, 2; otherwise prints nothing and returns nullopt.
// Asked before anything starts, whatever else the command line says.
std::optional<int> RefuseBadPort(int argc, const char* const* argv, std::FILE* err);

// The arguments that begin with "/" or "-" but are none of the start-up's switches (see
// CCommandLineInfo), in order. The start-up ignores them as it ignores a file name.
std::vector<std::string> IgnoredSwitches(int argc, const char* const* argv);

// When there are ignored switches, says so on standard error in one line that names them
// and --help; nothing otherwise. The program starts as it would without them.
void WarnAboutIgnoredSwitches(int argc, const char* const* argv);
