/*
 * Makes a uniquely named folder and removes it again with its contents.
 */
#include "tests/support/tempdir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zemtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the X's, so pattern must be writable and then holds the
    // path. An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zemtest.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace zemtest
