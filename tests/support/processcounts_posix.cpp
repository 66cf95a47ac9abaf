#include "tests/support/processcounts.h"

#include <dirent.h>

#include <ctime>

#include <thread>

namespace zemtest {

namespace {

int CountEntries(const char* path) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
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
    return CountEntries("/proc/self/task");
}

int CountOpenHandles() {
    // The directory stream itself holds one descriptor while it is read.
    return CountEntries("/proc/self/fd") - 1;
}

long ProcessCpuMilliseconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1000 + used.tv_nsec / 1000000;
}

}  // namespace zemtest
