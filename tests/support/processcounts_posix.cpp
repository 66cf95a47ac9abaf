#include "tests/support/processcounts.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include <thread>

namespace zemtest {

namespace {

// The entries of the folder at path that count says to count; -1 when it cannot be read.
int CountEntries(const char* path, bool (*count)(DIR* dir, const dirent& entry)) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) {
        return -1;
    }
    int counted = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' && count(dir, *entry)) {
            ++counted;
        }
    }
    ::closedir(dir);
    return counted;
}

bool Any(DIR*, const dirent&) {
    return true;
}

// A descriptor other than the one the folder's own stream holds, open on a socket.
bool IsSocket(DIR* dir, const dirent& entry) {
    const int fd = std::atoi(entry.d_name);
    struct stat st {};
    return fd != ::dirfd(dir) && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int CountThreads() {
    // The first thread a process starts may bring helpers of the runtime's own (the
    // thread sanitizer's background thread); start one before anything is counted.
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    return CountEntries("/proc/self/task", Any);
}

int CountOpenHandles() {
    // The directory stream itself holds one descriptor while it is read.
    return CountEntries("/proc/self/fd", Any) - 1;
}

int CountOpenSockets() {
    return CountEntries("/proc/self/fd", IsSocket);
}

long ProcessCpuMilliseconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1000 + used.tv_nsec / 1000000;
}

}  // namespace zemtest
