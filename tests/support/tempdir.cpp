#include "tests/support/tempdir.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zemtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zemtest.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ScopedRegistry::ScopedRegistry() : m_store(m_dir.File("registry.db")) {
    if (const char* old = std::getenv("ZEMSERVER_REGISTRY")) {
        m_hadOld = true;
        m_old = old;
    }
    ::setenv("ZEMSERVER_REGISTRY", m_store.c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
    if (m_hadOld) {
        ::setenv("ZEMSERVER_REGISTRY", m_old.c_str(), 1);
    } else {
        ::unsetenv("ZEMSERVER_REGISTRY");
    }
}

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

int ScaledCount(int base) {
    const char* scale = std::getenv("ZEMTEST_SCALE");
    const long factor = scale != nullptr ? std::strtol(scale, nullptr, 10) : 1;
    return factor > 1 && factor <= 1000 ? base * static_cast<int>(factor) : base;
}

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

int CountOpenFds() {
    // The directory stream itself holds one descriptor while it is read.
    return CountEntries("/proc/self/fd") - 1;
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zemtest
