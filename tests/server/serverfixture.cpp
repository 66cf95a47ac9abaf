#include "tests/server/serverfixture.h"

#include "server/connectionlists.h"
#include "server/serversequences.h"
#include "tests/support/socketcalls.h"
#include "tests/support/storedport.h"
#include "tests/support/waituntil.h"

const ServerEnding kServerEndings[2] = {
    {"stop", [](CServerOwner* pOwner) { StopServer(pOwner); }},
    {"close", [](CServerOwner* pOwner) { CloseServer(pOwner); }},
};

TestOwner::~TestOwner() {
    // Closed here because the override and the members it uses are gone once this destructor ends.
    CloseServer(this);
}

void TestOwner::PostListenerFailure(const CString& strMsg) {
    std::lock_guard lock(m_mutex);
    m_failures.emplace_back(strMsg.GetString());
    m_cv.notify_all();
}

std::vector<std::string> TestOwner::Failures() const {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

bool TestOwner::WaitForFailure(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // A failure posted before this call satisfies the predicate at once; a timeout gives false.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_failures.empty(); });
}

void ServerTest::TearDown() {
    CloseServer(&owner);
    EXPECT_EQ(RecordedPairs(), 0);
}

void ServerTest::StorePort(const std::string& text) {
    ASSERT_TRUE(zemtest::StorePort(text));
}

void ServerTest::Start() {
    ASSERT_TRUE(StartServer(&owner));
    // The second condition ends the wait when the port cannot be opened.
    ASSERT_TRUE(zemtest::WaitUntil([&] { return ListeningPort() != 0 || !owner.m_bRunning; }));
}

int ServerTest::ListeningPort() {
    std::lock_guard lock(g_serverStateLock);
    if (g_hListenSocket == INVALID_SOCKET) {
        return 0;
    }
    int listening = 0;
    socklen_t len = sizeof listening;
    if (::getsockopt(g_hListenSocket, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &len) != 0 ||
        !listening) {
        return 0;
    }
    // The listener may be IPv6 or IPv4; the port sits at the same place in both addresses.
    sockaddr_storage addr{};
    len = sizeof addr;
    ::getsockname(g_hListenSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}

int ServerTest::RecordedPairs() {
    std::lock_guard lock(g_serverStateLock);
    return g_clientThreadList.GetCount();
}

bool ServerTest::ListsInStep() {
    std::lock_guard lock(g_serverStateLock);
    return g_clientThreadList.GetCount() == g_clientSocketList.GetCount();
}
