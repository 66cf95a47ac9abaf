#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zemtest {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    // With an error code, a failing lookup gives false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool MakeLink(const std::string& target, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_symlink(target, path, ec);
    return !ec;
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Each search resumes behind the last match, so "aa" occurs twice in "aaaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace zemtest
