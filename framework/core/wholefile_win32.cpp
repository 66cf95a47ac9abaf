#include "framework/core/wholefile.h"

#include <io.h>

#include <cerrno>
#include <new>

#include "framework/core/platformapi.h"

namespace zem {

namespace {

WholeFile Failed(int error) {
    return WholeFile{{}, error};
}

// The errno that names a failed file call's system error, as the POSIX backend reports it.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_PIPE_BUSY:
        return EBUSY;
    default:
        return EIO;
    }
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The runtime's write takes an unsigned count: large buffers go in slices.
        const unsigned slice = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<unsigned>(bytes.size());
        const int n = ::_write(fd, bytes.data(), slice);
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
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failed(EISDIR);
    }
    // A named pipe without a free instance fails at once (ERROR_PIPE_BUSY): no open waits.
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failed(ErrnoOf(::GetLastError()));
    }
    int error = kinds == FileKinds::RegularOnly && ::GetFileType(file) != FILE_TYPE_DISK ? EINVAL : 0;
    WholeFile whole;
    char buffer[65536];
    while (error == 0) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            // A pipe whose writer has gone has ended, as a FIFO's read of 0 does.
            const DWORD failure = ::GetLastError();
            error = failure == ERROR_BROKEN_PIPE ? 0 : ErrnoOf(failure);
            break;
        }
        if (n == 0) {
            break;
        }
        try {
            whole.bytes.append(buffer, n);
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
    }
    ::CloseHandle(file);
    return error == 0 ? whole : Failed(error);
}

}  // namespace zem
