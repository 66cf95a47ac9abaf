#pragma once
// Test aids of the Windows build: waiting on a condition, counting the process's threads,
// a registry root of the test's own, and a loopback client over Winsock.

#include <functional>
#include <string>

#include "framework/core/platformapi.h"

namespace zemtest {

// Polls cond until it holds or timeoutMs pass; whether it held.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

// The threads of this process, from a Toolhelp snapshot.
int CountThreads();

// For the object's lifetime HKEY_CLASSES_ROOT is a fresh key of the test's own below
// HKEY_CURRENT_USER\Software\ZemServerTests (RegOverridePredefKey), so that the test
// processes that share one registry never meet; the key is removed when it goes.
class TestClassesRoot {
public:
    TestClassesRoot();
    ~TestClassesRoot();
    TestClassesRoot(const TestClassesRoot&) = delete;
    TestClassesRoot& operator=(const TestClassesRoot&) = delete;

    bool Ok() const { return m_hKey != nullptr; }
    // Its path below HKEY_CURRENT_USER.
    const std::string& Path() const { return m_path; }

private:
    HKEY m_hKey = nullptr;
    std::string m_path;
};

// A connected TCP client to a loopback address, closed when it goes.
class WinLoopbackClient {
public:
    explicit WinLoopbackClient(int port, const char* address = "127.0.0.1");
    ~WinLoopbackClient();
    WinLoopbackClient(const WinLoopbackClient&) = delete;
    WinLoopbackClient& operator=(const WinLoopbackClient&) = delete;

    bool Connected() const { return m_socket != INVALID_SOCKET; }
    int LocalPort() const;
    bool SendAll(const std::string& bytes);
    // True when the other end closed the connection (a read gives 0 or a reset) within
    // timeoutMs; false when data arrived or nothing happened.
    bool SeesClose(int timeoutMs = 10000);
    // After the other end has closed: whether what this end sends is refused with a reset
    // within timeoutMs, as for a closed socket (a socket only shut down takes it quietly).
    bool SeesReset(int timeoutMs = 10000);
    // Whether anything at all can be read within timeoutMs.
    bool Readable(int timeoutMs);
    void Close();

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// Sets or (with nullptr) removes an environment variable for the object's lifetime.
class ScopedWinEnv {
public:
    ScopedWinEnv(std::string name, const char* value);
    ~ScopedWinEnv();
    ScopedWinEnv(const ScopedWinEnv&) = delete;
    ScopedWinEnv& operator=(const ScopedWinEnv&) = delete;

private:
    std::string m_name;
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace zemtest
