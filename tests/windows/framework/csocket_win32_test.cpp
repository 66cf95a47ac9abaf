// CSocket over Winsock: the wake-ups that a stop relies on, which Winsock's own shutdown
// does not give, and the rest of the socket contract on real loopback connections.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/sys/csocket.h"
#include "tests/windows/support/wintest.h"

namespace {

struct Listener {
    CSocket socket;
    int port = 0;

    explicit Listener(const char* address = nullptr) {
        if (socket.Create(0, SOCK_STREAM_TYPE, address) && socket.Listen()) {
            port = static_cast<int>(socket.GetLocalPort());
        }
    }
};

// User and kernel time of the whole process so far.
std::uint64_t ProcessCpuMs() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return ((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
    };
    return ms(kernel) + ms(user);
}

// A connection accepted from a loopback client, and the client.
struct Connection {
    Listener listener;
    zemtest::WinLoopbackClient client{listener.port};
    CSocket accepted;

    Connection() {
        if (client.Connected()) {
            listener.socket.Accept(accepted);
        }
    }
};

TEST(CSocketWin32Test, ShutDownFromAnotherThreadWakesBlockedAccept) {
    ASSERT_TRUE(AfxSocketInit());
    Listener listener;
    ASSERT_NE(listener.port, 0);
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        CSocket client;
        result = listener.socket.Accept(client) ? 1 : 0;
    });
    // Not woken by a timeout: the accept is still blocked a while later.
    EXPECT_FALSE(zemtest::WaitUntil([&] { return result != -1; }, 200));
    // A handle-only object shuts it down, as the stop sequence does with recorded handles.
    CSocket byHandle;
    byHandle.Attach(listener.socket.m_hSocket);
    EXPECT_TRUE(byHandle.ShutDown(SD_BOTH));
    byHandle.Detach();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return result != -1; }));
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST(CSocketWin32Test, ShutDownFromAnotherThreadWakesBlockedReceiveAndThePeerSeesTheEnd) {
    Connection c;
    ASSERT_NE(c.accepted.m_hSocket, INVALID_SOCKET);
    const SOCKET handle = c.accepted.Detach();
    std::atomic<int> result{-2};
    std::thread reader([&] {
        CSocket own;
        own.Attach(handle);
        char buf[16];
        result = own.Receive(buf, sizeof buf);
        // The owner closes, after the wake-up.
    });
    EXPECT_FALSE(zemtest::WaitUntil([&] { return result != -2; }, 200));
    EXPECT_FALSE(c.client.Readable(0));
    CSocket byHandle;
    byHandle.Attach(handle);
    EXPECT_TRUE(byHandle.ShutDown(SD_BOTH));
    byHandle.Detach();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return result != -2; }));
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(c.client.SeesClose());
}

TEST(CSocketWin32Test, ReceiveCountsWhatArrivesAndEndsWhenThePeerCloses) {
    Connection c;
    ASSERT_NE(c.accepted.m_hSocket, INVALID_SOCKET);
    const std::string sent(100000, 'x');
    std::thread writer([&] {
        c.client.SendAll(sent);
        c.client.Close();
    });
    std::string received;
    char buf[4096];
    int n = 0;
    while ((n = c.accepted.Receive(buf, sizeof buf)) > 0) {
        received.append(buf, static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(received, sent);
}

TEST(CSocketWin32Test, SendDeliversEverythingAndFailsOnceThePeerIsGone) {
    Connection c;
    ASSERT_NE(c.accepted.m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(c.accepted.Send("hello", 5), 5);
    ASSERT_TRUE(c.client.Readable(10000));
    c.client.Close();
    // The first sends may still be taken by the system; a gone peer shows within a few.
    const std::string chunk(65536, 'y');
    EXPECT_TRUE(zemtest::WaitUntil(
        [&] { return c.accepted.Send(chunk.data(), static_cast<int>(chunk.size())) == SOCKET_ERROR; }));
}

TEST(CSocketWin32Test, TellsAShutdownForSendingMadeThroughAnyObjectOfTheHandle) {
    Connection c;
    ASSERT_NE(c.accepted.m_hSocket, INVALID_SOCKET);
    EXPECT_FALSE(c.accepted.IsShutDownForSending());
    CSocket byHandle;
    byHandle.Attach(c.accepted.m_hSocket);
    EXPECT_TRUE(byHandle.ShutDown(SD_SEND));
    byHandle.Detach();
    EXPECT_TRUE(c.accepted.IsShutDownForSending());
    EXPECT_TRUE(c.client.SeesClose());
    // Receiving still works after a shutdown for sending only, and waits for the data
    // without spinning: the process's CPU time hardly grows while the receive is blocked.
    std::atomic<int> result{-2};
    const std::uint64_t cpuBefore = ProcessCpuMs();
    std::thread reader([&] {
        char byte = 0;
        result = c.accepted.Receive(&byte, 1);
    });
    EXPECT_FALSE(zemtest::WaitUntil([&] { return result != -2; }, 500));
    // A receive woken over and over by the shutdown for sending takes well over this.
    EXPECT_LT(ProcessCpuMs() - cpuBefore, 50u);
    ASSERT_TRUE(c.client.SendAll("z"));
    reader.join();
    EXPECT_EQ(result, 1);
}

TEST(CSocketWin32Test, APortInUseCannotBeTakenAndTheLowSixteenBitsAreThePort) {
    Listener first;
    ASSERT_NE(first.port, 0);
    CSocket second;
    EXPECT_FALSE(second.Create(static_cast<UINT>(first.port)));
    EXPECT_EQ(second.m_hSocket, INVALID_SOCKET);
    EXPECT_FALSE(second.Create(static_cast<UINT>(first.port) + 65536u));
    first.socket.Close();
    EXPECT_TRUE(second.Create(static_cast<UINT>(first.port) + 65536u));
    EXPECT_EQ(second.GetLocalPort(), static_cast<UINT>(first.port));
}

struct PeerCase {
    const char* label;
    const char* clientAddress;
};

class CSocketWin32PeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(CSocketWin32PeerTest, TheListenerOnEveryAddressAcceptsEitherVersionAndNamesThePeer) {
    Listener listener;
    ASSERT_NE(listener.port, 0);
    zemtest::WinLoopbackClient client(listener.port, GetParam().clientAddress);
    if (!client.Connected() && std::string(GetParam().clientAddress) == "::1") {
        GTEST_SKIP() << "this host has no IPv6 loopback";
    }
    ASSERT_TRUE(client.Connected());
    CSocket accepted;
    ASSERT_TRUE(listener.socket.Accept(accepted));
    CString address;
    UINT port = 0;
    ASSERT_TRUE(accepted.GetPeerName(address, port));
    EXPECT_EQ(address, GetParam().clientAddress);
    EXPECT_EQ(port, static_cast<UINT>(client.LocalPort()));
}

INSTANTIATE_TEST_SUITE_P(Versions, CSocketWin32PeerTest,
                         ::testing::Values(PeerCase{"IPv4", "127.0.0.1"}, PeerCase{"IPv6", "::1"}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(CSocketWin32Test, SocketsAreNotInheritedByChildProcesses) {
    Connection c;
    ASSERT_NE(c.accepted.m_hSocket, INVALID_SOCKET);
    for (const SOCKET s : {c.listener.socket.m_hSocket, c.accepted.m_hSocket}) {
        DWORD flags = 0;
        ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    }
}

TEST(CSocketWin32Test, OperationsWithoutASocketFail) {
    CSocket s;
    CSocket other;
    char buf[4];
    CString address;
    UINT port = 0;
    EXPECT_FALSE(s.Listen());
    EXPECT_FALSE(s.Accept(other));
    EXPECT_EQ(s.Receive(buf, sizeof buf), SOCKET_ERROR);
    EXPECT_EQ(s.Send(buf, sizeof buf), SOCKET_ERROR);
    EXPECT_FALSE(s.ShutDown(SD_BOTH));
    EXPECT_FALSE(s.IsShutDownForSending());
    EXPECT_EQ(s.GetLocalPort(), 0u);
    EXPECT_FALSE(s.GetPeerName(address, port));
    EXPECT_FALSE(s.Create(0, SOCK_STREAM_TYPE, "no address"));
    // A listener has no peer.
    Listener listener;
    EXPECT_FALSE(listener.socket.GetPeerName(address, port));
}

}  // namespace
