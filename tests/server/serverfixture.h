#pragma once
// A server owner for tests, and the fixture that gives each test its own store and
// checks that it leaves no thread or handle behind.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/serverowner.h"
#include "tests/support/messageboxcapture.h"
#include "tests/support/nothingleftbehind.h"
#include "tests/support/scopedregistry.h"

class TestOwner : public CServerOwner {
public:
    ~TestOwner();
    void PostListenerFailure(const CString& strMsg) override;
    std::vector<std::string> Failures() const;
    bool WaitForFailure(int timeoutMs = 10000);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_failures;
};

// The two sequences that end a running server, for tests that hold for both.
struct ServerEnding {
    const char* name;
    void (*end)(CServerOwner* pOwner);
};
extern const ServerEnding kServerEndings[2];

class ServerTest : public zemtest::NothingLeftBehind {
protected:
    void TearDown() override;

    void StorePort(const std::string& text);
    // Starts the server and waits until its listener listens (or has failed).
    void Start();
    // The port the listener listens on, 0 when none.
    static int ListeningPort();
    static int RecordedPairs();
    static bool ListsInStep();

    zemtest::ScopedRegistry store;
    zemtest::MessageBoxCapture boxes;
    TestOwner owner;
};
