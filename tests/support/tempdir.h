#pragma once
// Test helpers shared by every test binary.

#include <functional>
#include <string>

namespace zemtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Points ZEMSERVER_REGISTRY at a store file of its own in a fresh folder for its lifetime,
// restoring the previous value afterwards.
class ScopedRegistry {
public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
    const std::string& StorePath() const { return m_store; }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::string m_store;
    bool m_hadOld = false;
    std::string m_old;
};

// Live threads and open descriptors of this process, from /proc/self.
int CountThreads();
int CountOpenFds();

// How many rounds a load test runs: base, multiplied by ZEMTEST_SCALE when that holds a
// whole number above 1 (make reliability runs the long versions so).
int ScaledCount(int base);

// Polls cond until it holds or timeoutMs pass; returns its last answer.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

}  // namespace zemtest
