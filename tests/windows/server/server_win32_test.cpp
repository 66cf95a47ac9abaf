// The server core on Windows over loopback: the same source as on Linux, on Winsock and the
// real registry. Connections are read and dropped with nothing sent back; Stop and Close end
// every connection and thread; a port in use is told to the owner.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/sys/csocket.h"
#include "server/connectionactivity.h"
#include "server/connectionlists.h"
#include "server/portsetting.h"
#include "server/serversequences.h"
#include "tests/support/messageboxcapture.h"
#include "tests/windows/support/wintest.h"
#include "util/generalutility.h"

namespace {

// Stands in for the window that owns the server and collects the failures told to it. The mutex
// guards the list because a failure may be posted from another thread while the test waits.
class TestOwner : public CServerOwner {
public:
    // Closes the server while the mutex and the list still exist, so a late failure still finds a
    // whole object.
    ~TestOwner() override { CloseServer(this); }
    void PostListenerFailure(const CString& strMsg) override {
        std::lock_guard lock(m_mutex);
        m_failures.emplace_back(strMsg.GetString());
        m_cv.notify_all();
    }
    // Returns a copy of the list as soon as it holds one failure. After 10 seconds without any it
    // returns an empty list, which makes the caller's comparison fail.
    std::vector<std::string> WaitForFailures() {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return !m_failures.empty(); });
        return m_failures;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_failures;
};

using Clients = std::vector<std::unique_ptr<zemtest::WinLoopbackClient>>;

class ServerWin32Test : public ::testing::Test {
protected:
    // The thread count is taken before any server starts, as the level that TearDown expects to
    // see again.
    void SetUp() override {
        ASSERT_TRUE(root.Ok());
        threadsBefore = zemtest::CountThreads();
    }
    // The server is closed before the clients go, so this also covers a test that left connections
    // open. The thread count is polled because a finished thread may take a moment to leave it.
    void TearDown() override {
        CloseServer(&owner);
        clients.clear();
        EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() <= threadsBefore; }))
            << zemtest::CountThreads() << " threads, " << threadsBefore << " before";
        EXPECT_EQ(GetServerActivity().nConnectionsOpen, 0);
    }

    // StartServer takes no port argument, so a test chooses the port by storing it as text
    // beforehand.
    void StorePort(const std::string& text) {
        CGeneralUtility util;
        ASSERT_TRUE(util.WriteRegistryString(kPortSettingKey, kPortSettingValue, text.c_str()));
    }
    // Gives 0 until the server's socket exists and really listens, so callers can poll it. The
    // state lock is held throughout, so the handle is not swapped under the calls by code that
    // takes the same lock.
    static int ListeningPort() {
        std::lock_guard lock(g_serverStateLock);
        if (g_hListenSocket == INVALID_SOCKET) {
            return 0;
        }
        BOOL listening = FALSE;
        int len = sizeof listening;
        // SO_ACCEPTCONN tells a listening socket from one that is merely created or bound.
        if (::getsockopt(g_hListenSocket, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &len) != 0 ||
            !listening) {
            return 0;
        }
        sockaddr_storage addr{};
        len = sizeof addr;
        ::getsockname(g_hListenSocket, reinterpret_cast<sockaddr*>(&addr), &len);
        // The port lies at the same offset in the IPv4 and IPv6 address structures, so this cast
        // reads it for either family.
        return ::ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    }
    // Port 0 lets the system pick a free one. StartServer can return before the socket listens, so
    // the port is read after a wait.
    void StartOnAnyPort() {
        StorePort("0");
        ASSERT_TRUE(StartServer(&owner));
        ASSERT_TRUE(zemtest::WaitUntil([&] { return ListeningPort() != 0; }));
        port = ListeningPort();
    }
    // A connect can succeed while the connection is still in the listen queue, so the server's own
    // count is awaited. With 3 open, Connect(2) waits for exactly 5.
    void Connect(int count, const char* address = "127.0.0.1") {
        const long before = GetServerActivity().nConnectionsOpen;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<zemtest::WinLoopbackClient>(port, address));
            ASSERT_TRUE(clients.back()->Connected());
        }
        ASSERT_TRUE(zemtest::WaitUntil([&] { return GetServerActivity().nConnectionsOpen == before + count; }));
    }
    // Every client sees its connection end, and the server's handle is closed, not only
    // shut down: what a client sends afterwards is refused with a reset. (The system's own
    // handle count answers 0 under Wine, so a leak is seen from the peer's side.)
    void ExpectEveryConnectionClosed() {
        for (auto& client : clients) {
            ASSERT_TRUE(client->SeesClose());
            EXPECT_TRUE(client->SeesReset());
        }
    }

    zemtest::TestClassesRoot root;
    zemtest::MessageBoxCapture boxes;
    // Members go in reverse order: the clients first, then the owner, whose destructor closes the
    // server while boxes and root still exist.
    TestOwner owner;
    Clients clients;
    int threadsBefore = 0;
    int port = 0;
};

TEST_F(ServerWin32Test, ReadsAndDropsWhatEveryConnectionSendsAndAnswersNothing) {
    StartOnAnyPort();
    Connect(3);
    // The IPv6 client is added only if a probe gets through, as a machine may have no ::1. The
    // probe sends nothing, so it adds no bytes to the total.
    if (zemtest::WinLoopbackClient probe(port, "::1"); probe.Connected()) {
        clients.push_back(std::make_unique<zemtest::WinLoopbackClient>(port, "::1"));
        ASSERT_TRUE(clients.back()->Connected());
    }
    const std::string chunk(200000, 'q');
    for (auto& client : clients) {
        ASSERT_TRUE(client->SendAll(chunk));
    }
    // Three clients make 600000 bytes, and the IPv6 one brings it to 800000. The test asks for
    // equality, so bytes counted twice fail it as lost ones do.
    const std::uint64_t total = chunk.size() * clients.size();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return GetServerActivity().nBytesReceived == total; }))
        << GetServerActivity().nBytesReceived << " of " << total;
    for (auto& client : clients) {
        EXPECT_FALSE(client->Readable(50));
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ServerWin32Test, StopEndsEveryConnectionAndThreadAndFreesThePort) {
    StartOnAnyPort();
    Connect(8);
    ASSERT_TRUE(clients.front()->SendAll("some bytes"));
    ASSERT_TRUE(StopServer(&owner));
    EXPECT_FALSE(owner.m_bRunning);
    EXPECT_EQ(GetServerActivity().nConnectionsOpen, 0);
    ExpectEveryConnectionClosed();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() <= threadsBefore; }));
    CSocket probe;
    // A listener left open by the server would make this fail. The probe is closed again before
    // the server takes the same port.
    EXPECT_TRUE(probe.Create(static_cast<UINT>(port)) && probe.Listen());
    probe.Close();
    // And it starts again on the port it had.
    StorePort(std::to_string(port));
    ASSERT_TRUE(StartServer(&owner));
    EXPECT_TRUE(zemtest::WaitUntil([&] { return ListeningPort() == port; }));
    // Passes once either call reports FALSE; when the first stop succeeds, the second has to
    // report it.
    EXPECT_FALSE(StopServer(&owner) && StopServer(&owner));
}

TEST_F(ServerWin32Test, CloseEndsConnectionsThatArriveAndEndOnTheirOwnMeanwhile) {
    StartOnAnyPort();
    Connect(4);
    // One peer leaves by itself: its thread ends and removes its pair.
    clients.front()->Close();
    // The client that left is dropped from the list, since ExpectEveryConnectionClosed checks
    // those the server has to end.
    clients.erase(clients.begin());
    // Waiting for 4 - 1 = 3 makes sure the departed peer's pair is gone before Connect takes its
    // starting count. CloseServer then meets 5 connections.
    ASSERT_TRUE(zemtest::WaitUntil([&] { return GetServerActivity().nConnectionsOpen == 3; }));
    Connect(2);
    CloseServer(&owner);
    EXPECT_FALSE(owner.m_bRunning);
    EXPECT_EQ(ListeningPort(), 0);
    ExpectEveryConnectionClosed();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::CountThreads() <= threadsBefore; }));
}

TEST_F(ServerWin32Test, APortInUseIsToldToTheOwnerAndLeavesNothingRunning) {
    CSocket holder;
    ASSERT_TRUE(holder.Create(0) && holder.Listen());
    const std::string taken = std::to_string(holder.GetLocalPort());
    StorePort(taken);
    // The start itself still succeeds: the port is found taken later, and the owner hears of it
    // through PostListenerFailure.
    ASSERT_TRUE(StartServer(&owner));
    // Compares the whole list, so a second message or any change of wording fails too.
    EXPECT_EQ(owner.WaitForFailures(),
              std::vector<std::string>{"Unable to open requested port " + taken +
                                       " to this server. May be nother server running on this port. Please "
                                       "specify another port and start server again."});
    EXPECT_FALSE(owner.m_bRunning);
    EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
