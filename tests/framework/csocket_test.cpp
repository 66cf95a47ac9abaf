#include "framework/sys/csocket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"

namespace {

// A listening socket on a port the system picks, so tests do not collide on a fixed number. The
// checks are EXPECT because the fatal ASSERT macros cannot be used in a constructor.
struct Listener {
    CSocket socket;
    int port = 0;
    Listener() {
        EXPECT_TRUE(socket.Create(0));
        EXPECT_TRUE(socket.Listen(5));
        port = static_cast<int>(socket.GetLocalPort());
    }
};

TEST(CSocketTest, ShutDownFromAnotherThreadWakesBlockedAccept) {
    Listener listener;
    // Starts at a value that is neither TRUE nor FALSE, so the final check passes only if Accept
    // has returned.
    std::atomic<int> result{-1};
    std::thread acceptor([&] {
        CSocket client;
        result = listener.socket.Accept(client);
    });
    // The acceptor may or may not be blocked yet; either way Accept must fail promptly.
    CSocket other;
    other.Attach(listener.socket.m_hSocket);
    other.ShutDown(SD_BOTH);
    // Gives the handle up without closing it; the listener still owns it.
    other.Detach();
    acceptor.join();
    EXPECT_EQ(result, FALSE);
}

TEST(CSocketTest, ShutDownFromAnotherThreadWakesBlockedReceive) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    // Starts positive, so only the result of Receive can satisfy the check at the end.
    std::atomic<int> received{1};
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        char buf[16];
        // Set just before the call, so the shutdown may still arrive ahead of Receive; the result
        // must be the same in both orders.
        entered = true;
        received = served.Receive(buf, sizeof buf);
    });
    ASSERT_TRUE(zemtest::WaitUntil([&] { return entered.load(); }));
    CSocket other;
    other.Attach(served.m_hSocket);
    other.ShutDown(SD_BOTH);
    other.Detach();
    reader.join();
    // Both 0, the end of the connection, and an error count as having been woken.
    EXPECT_LE(received, 0);
}

TEST(CSocketTest, DetachedHandleOutlivesTheObject) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    SOCKET handle = INVALID_SOCKET;
    {
        CSocket served;
        ASSERT_TRUE(listener.socket.Accept(served));
        handle = served.Detach();
        // The object no longer refers to the handle, so its destructor at the end of this block
        // has nothing to close.
        EXPECT_EQ(served.m_hSocket, INVALID_SOCKET);
    }
    EXPECT_FALSE(peer.SeesClose(50));
    CSocket again;
    again.Attach(handle);
    ASSERT_TRUE(peer.SendAll("hello"));
    char buf[8] = {};
    EXPECT_EQ(again.Receive(buf, sizeof buf), 5);
    // Only now does the connection end, which shows that again had taken over the handle.
    again.Close();
    EXPECT_TRUE(peer.SeesClose());
}

TEST(CSocketTest, SocketsAreCloseOnExec) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    for (SOCKET h : {listener.socket.m_hSocket, served.m_hSocket}) {
        // Without this flag a program started by exec would inherit the handles and could keep the
        // port or the connection open.
        EXPECT_TRUE(::fcntl(h, F_GETFD) & FD_CLOEXEC);
    }
}

TEST(CSocketTest, SendToAGonePeerFailsWithoutSigpipe) {
    // A default SIGPIPE disposition would kill the test process if Send raised it.
    ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    Listener listener;
    auto peer = std::make_unique<zemtest::LoopbackClient>(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    peer.reset();
    const std::string chunk(65536, 'x');
    int last = 0;
    // The first sends may still succeed, as the kernel buffers data before it learns that the peer
    // is gone. The loop therefore stops at the first error and gives up after 100 chunks.
    for (int i = 0; i < 100 && last != SOCKET_ERROR; ++i) {
        last = served.Send(chunk.data(), static_cast<int>(chunk.size()));
    }
    EXPECT_EQ(last, SOCKET_ERROR);
}

TEST(CSocketTest, CreateTakesTheLowSixteenBitsAndReportsAPortInUse) {
    Listener taken;
    CSocket second;
    EXPECT_FALSE(second.Create(static_cast<UINT>(taken.port)));
    EXPECT_EQ(second.m_hSocket, INVALID_SOCKET);
    // The failed Create left no socket behind, so there is nothing to listen on.
    EXPECT_FALSE(second.Listen(5));

    const int free = zemtest::FreePort();
    CSocket wrapped;
    // With port 40000 the argument is 65536 + 40000 = 105536, whose low sixteen bits are 40000
    // again.
    ASSERT_TRUE(wrapped.Create(0x10000u + static_cast<UINT>(free)));
    EXPECT_EQ(static_cast<int>(wrapped.GetLocalPort()), free);
}

TEST(CSocketTest, OperationsWithoutASocketFail) {
    CSocket empty;
    char buf[4];
    EXPECT_FALSE(empty.Listen(5));
    EXPECT_EQ(empty.Receive(buf, sizeof buf), SOCKET_ERROR);
    EXPECT_EQ(empty.Send("x", 1), SOCKET_ERROR);
    CSocket out;
    EXPECT_FALSE(empty.Accept(out));
}

}  // namespace
