#pragma once
// Whole files and whole buffers, read or written in one call for the caller.
//
// Failure: reported by the result, with the errno of what failed; nothing is thrown.

#include <string>
#include <string_view>

namespace zem {

// Writes every byte of bytes to fd, going on after short writes and interruptions. False
// when the descriptor refuses a write (closed, full, an error); some bytes may then have
// been written already.
bool WriteAll(int fd, std::string_view bytes);

// What ReadWholeFile reads.
enum class FileKinds {
    // A regular file (a link to one is followed). Anything else is refused before it is
    // opened, and the open itself never waits (a FIFO that appears in between is refused).
    RegularOnly,
    // Also a pipe, a FIFO or a device, read to its end (opening a FIFO waits for a writer);
    // a folder is still refused.
    AnyButFolder,
};

// The bytes of a whole file, or why they could not be read.
struct WholeFile {
    std::string bytes;
    int error = 0;  // 0 when bytes holds the whole file, else its errno
    explicit operator bool() const { return error == 0; }
};

// Reads the file at path to its end. error is ENOENT for no file, EISDIR for a folder,
// EINVAL for a path that kinds does not take, else the errno of the failed open or read;
// bytes are then empty, never part of a file.
WholeFile ReadWholeFile(const std::string& path, FileKinds kinds = FileKinds::RegularOnly);

}  // namespace zem
