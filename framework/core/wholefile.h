#pragma once
// Whole files and whole buffers, read or written in one call for the caller.
//
// Failure: reported by the result; nothing is thrown.

#include <optional>
#include <string>
#include <string_view>

namespace zem {

// Writes every byte of bytes to fd, going on after short writes and interruptions. False
// when the descriptor refuses a write (closed, full, an error); some bytes may then have
// been written already.
bool WriteAll(int fd, std::string_view bytes);

// The bytes of the file at path; nothing when it cannot be opened or a read fails on the
// way (never part of a file).
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace zem
