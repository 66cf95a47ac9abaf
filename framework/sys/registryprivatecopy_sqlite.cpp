#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/core/wholefile.h"
#include "framework/sys/registrystore_sqlite.h"

namespace zem::store {

namespace {

// A folder of the caller's alone for the copy, in TMPDIR (when it is a full path) or /tmp.
std::string MakePrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/zemstore-XXXXXX";
    return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

bool CopyFile(const std::string& from, const std::string& to) {
    const WholeFile bytes = ReadWholeFile(from);
    if (!bytes) {
        errno = bytes.error;
        return false;
    }
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, bytes.bytes);
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

// Removes the copy and everything SQLite made beside it, then the folder.
void RemovePrivateFolder(const std::string& folder, const std::string& copy) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        ::unlink((copy + suffix).c_str());
    }
    ::rmdir(folder.c_str());
}

// The copy with its -wal folded in, as one database file's bytes, or why not.
bool FoldedCopy(const std::string& store, const std::string& wal, std::string& bytes, std::string& reason) {
    const std::string folder = MakePrivateFolder();
    if (folder.empty()) {
        reason = std::strerror(errno);
        return false;
    }
    const std::string copy = folder + "/store.db";
    bool folded = false;
    if (!CopyFile(store, copy) || !CopyFile(wal, copy + "-wal")) {
        reason = std::strerror(errno);
    } else {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        Connection db(raw);
        // Leaving the write-ahead journal checkpoints every committed change into the file.
        folded = Exec(db.Get(), "PRAGMA journal_mode=DELETE");
        if (!folded) {
            reason = sqlite3_errmsg(db.Get());
        }
    }
    if (folded) {
        const WholeFile whole = ReadWholeFile(copy);
        folded = static_cast<bool>(whole);
        if (folded) {
            bytes = whole.bytes;
        } else {
            reason = std::strerror(whole.error);
        }
    }
    RemovePrivateFolder(folder, copy);
    return folded;
}

}  // namespace

LSTATUS ReadThroughPrivateCopy(const std::string& store, const std::string& wal, Connection& out, std::string& reason) {
    std::string bytes;
    if (!FoldedCopy(store, wal, bytes, reason)) {
        return ERROR_CANTREAD;
    }
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (image == nullptr) {
        reason = sqlite3_errstr(SQLITE_NOMEM);
        return ERROR_CANTREAD;
    }
    std::memcpy(image, bytes.data(), bytes.size());
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    if (sqlite3_deserialize(db.Get(), "main", image, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        reason = sqlite3_errmsg(db.Get());
        return ERROR_CANTREAD;
    }
    out.Reset(db.Release());
    return ERROR_SUCCESS;
}

}  // namespace zem::store
