/*
 * Reads and writes whole files with POSIX calls. A read checks the kind of file by path, opens it,
 * checks the descriptor again and then gathers blocks until the end; the first errno met stops the
 * loop and becomes the result.
 */
#include "framework/core/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace zem {

namespace {

// The errno for a file of st's kind that kinds does not take; 0 when it takes it.
int Refusal(const struct stat& st, FileKinds kinds) {
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    return kinds == FileKinds::RegularOnly && !S_ISREG(st.st_mode) ? EINVAL : 0;
}

WholeFile Failed(int error) {
    return WholeFile{{}, error};
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

WholeFile ReadWholeFile(const std::string& path, FileKinds kinds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return Failed(errno);
    }
    if (const int refused = Refusal(st, kinds); refused != 0) {
        return Failed(refused);
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, should one have replaced
    // the regular file since the stat.
    const int flags = O_RDONLY | O_CLOEXEC | (kinds == FileKinds::RegularOnly ? O_NONBLOCK : 0);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Failed(errno);
    }
    // What was opened may not be what was looked at.
    int error = ::fstat(fd, &st) == 0 ? Refusal(st, kinds) : errno;
    WholeFile file;
    char buffer[65536];
    // An interrupted read leaves error at 0 and goes round again; running out of memory ends the
    // loop through error, so the descriptor is still closed.
    while (error == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            try {
                file.bytes.append(buffer, static_cast<std::size_t>(n));
            } catch (const std::bad_alloc&) {
                error = ENOMEM;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    ::close(fd);
    // Bytes gathered before a failure are dropped here, so a caller never gets part of a file.
    return error == 0 ? file : Failed(error);
}

}  // namespace zem
