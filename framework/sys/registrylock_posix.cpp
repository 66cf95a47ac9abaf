#include "framework/sys/registrylock_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "framework/core/xdgfolders.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrywait.h"

namespace zem {

namespace {

// Opens the lock file without waiting on whatever sits at its path; -1 unless it is a
// regular file.
int OpenLockFile(const std::string& path) {
    if (path.empty() || !MakeParentFolders(path)) {
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RegistryStoreLock::RegistryStoreLock() {
    const std::string store = RegistryStorePath();
    const int fd = OpenLockFile(store.empty() ? store : store + ".lock");
    if (fd < 0) {
        return;
    }
    // flock has no bound of its own: tried often enough that a waiter follows the holder
    // soon after it lets go, until the store's own wait has passed.
    const auto deadline = std::chrono::steady_clock::now() + StoreLockWait();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
}

RegistryStoreLock::~RegistryStoreLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

}  // namespace zem
