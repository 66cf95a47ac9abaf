#pragma once
// Looking at files, and the text, a test's subject wrote.

#include <string>

namespace zemtest {

// The whole contents of the file at path; "" when it cannot be read.
std::string ReadText(const std::string& path);

// Whether anything (a file, a folder) is at path.
bool FileExists(const std::string& path);

// Makes a symbolic link at path to target; false when none can be made: Wine makes none,
// and Windows only for a user with the privilege. A test of one skips then, saying
// kNoLinks.
bool MakeLink(const std::string& target, const std::string& path);
inline constexpr char kNoLinks[] =
    "no symbolic link can be made here (Wine makes none; Windows only for a user with the privilege)";

// Makes a FIFO at path; false when none can be made. Windows has none in its file system:
// a test of one skips there, saying kNoFifos.
bool MakeFifo(const std::string& path);
inline constexpr char kNoFifos[] = "Windows has no FIFOs in its file system";

// What is at path itself (a link not followed) as text that changes when it is replaced
// or its kind or mode changes: its device, inode and mode on Linux. "" when nothing is
// there, and always on Windows, which has no such numbers to compare.
std::string FileIdentity(const std::string& path);

// How many times part occurs in text, none of them overlapping.
int CountOf(const std::string& text, const std::string& part);

}  // namespace zemtest
