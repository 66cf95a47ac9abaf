#include "tests/support/files.h"

#include <sys/stat.h>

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
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zemtest
