#pragma once
// Looking at files, and the text, a test's subject wrote.

#include <string>

namespace zemtest {

// The whole contents of the file at path; "" when it cannot be read.
std::string ReadText(const std::string& path);

// Whether anything (a file, a folder) is at path.
bool FileExists(const std::string& path);

// How many times part occurs in text, none of them overlapping.
int CountOf(const std::string& text, const std::string& part);

}  // namespace zemtest
