/*
 * Writes a whole buffer to a descriptor and reads a whole file into a string through a binary
 * stream.
 */
#include "framework/core/wholefile.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace zem {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // After a short write of 4 bytes out of 10, the next round offers the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An empty file gives an empty string; a file that cannot be opened gives nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace zem
