/*
 * Checks CSocket against real connections on the loopback interface. In the usual course a
 * Listener takes a port that the system picks, a LoopbackClient connects to it, and Accept hands
 * the connection to a second CSocket, on which the calls under test are made. Calls that are meant
 * to block run on a thread of their own and report through atomics, whose starting values are no
 * acceptable result. Where a shutdown has to come from elsewhere, another CSocket is attached to
 * the same handle, shuts it down and is detached again, so that the handle keeps one owner.
 */
#include "framework/sys/csocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/loopback.h"
#include "tests/support/processcounts.h"
#include "tests/support/socketcalls.h"
#include "tests/support/waituntil.h"

namespace {

// A listening socket on a free port, so that tests do not compete for a fixed one. The system
// completes connections into the queue, which lets a test connect its client first and call Accept
// afterwards on the same thread. The constructor uses EXPECT because the ASSERT macros return from
// their function and cannot stand in a constructor.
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
    // Neither TRUE nor FALSE, so the last check passes only if Accept has really returned and
    // stored its result.
    std::atomic<int> result{-1};
    std::thread acceptor([&] {
        CSocket client;
        result = listener.socket.Accept(client);
    });
    // The acceptor may or may not be blocked yet; either way Accept must fail promptly.
    CSocket other;
    other.Attach(listener.socket.m_hSocket);
    other.ShutDown(SD_BOTH);
    // Gives the handle back before other is destroyed; otherwise two objects would each take it
    // for their own to close.
    other.Detach();
    acceptor.join();
    EXPECT_EQ(result, FALSE);
}

TEST(CSocketTest, ShutDownFromAnotherThreadWakesBlockedReceive) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    // Starts above zero, so that a result that was not stored fails the check at the end.
    std::atomic<int> received{1};
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        char buf[16];
        entered = true;
        received = served.Receive(buf, sizeof buf);
    });
    // The flag is set just before Receive, so the shutdown may still arrive a moment ahead of the
    // blocking call. Both orders have to end the receive.
    ASSERT_TRUE(zemtest::WaitUntil([&] { return entered.load(); }));
    CSocket other;
    other.Attach(served.m_hSocket);
    other.ShutDown(SD_BOTH);
    other.Detach();
    reader.join();
    // Zero, the end of the stream, and SOCKET_ERROR are both accepted; what counts is that the
    // call came back without data.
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
        EXPECT_EQ(served.m_hSocket, INVALID_SOCKET);
    }
    // Waits a short while for a close that must not come: served is destroyed by now, but it no
    // longer held the handle.
    EXPECT_FALSE(peer.SeesClose(50));
    CSocket again;
    again.Attach(handle);
    ASSERT_TRUE(peer.SendAll("hello"));
    char buf[8] = {};
    EXPECT_EQ(again.Receive(buf, sizeof buf), 5);
    again.Close();
    EXPECT_TRUE(peer.SeesClose());
}

TEST(CSocketTest, SocketsAreNotInheritedByPrograms) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    // The two handles come from different system calls, one from Create and one from Accept, so
    // each has to be kept from other programs by itself.
    for (SOCKET h : {listener.socket.m_hSocket, served.m_hSocket}) {
        EXPECT_FALSE(zemtest::InheritedByPrograms(h));
    }
}

TEST(CSocketTest, ReceiveCountsWhatArrivesAndGivesZeroWhenThePeerCloses) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    const std::string sent(100000, 'x');
    // Sends from a thread of its own, since 100000 bytes may be more than the connection buffers
    // and SendAll would then wait for a reader. With a buffer of 4096 the loop below needs at
    // least 25 receives.
    std::thread writer([&] {
        peer.SendAll(sent);
        peer.Close();
    });
    std::string received;
    char buf[4096];
    int n = 0;
    while ((n = served.Receive(buf, sizeof buf)) > 0) {
        received.append(buf, static_cast<std::size_t>(n));
    }
    writer.join();
    // The loop also ends on SOCKET_ERROR; zero shows that it was the peer's close that ended it.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(received, sent);
}

TEST(CSocketTest, SendToAGonePeerFailsWithoutSigpipe) {
    // The signal's default action would end the test process if Send raised it.
    ASSERT_TRUE(zemtest::BrokenPipeSignalEndsTheProcess());
    Listener listener;
    auto peer = std::make_unique<zemtest::LoopbackClient>(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    peer.reset();
    const std::string chunk(65536, 'x');
    int last = 0;
    // The first sends may still succeed, as the system accepts data until it learns that the peer
    // is gone. The bound of 100 rounds keeps a Send that does not fail from running on for good.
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
    EXPECT_FALSE(second.Listen(5));

    const int free = zemtest::FreePort();
    CSocket wrapped;
    // With 40000 as the free port, the argument is 65536 + 40000 = 105536, whose low sixteen bits
    // are 40000 again.
    ASSERT_TRUE(wrapped.Create(0x10000u + static_cast<UINT>(free)));
    EXPECT_EQ(static_cast<int>(wrapped.GetLocalPort()), free);
}

// A listener made without an address takes both IP versions on one port.
class CSocketPeerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CSocketPeerTest, AcceptsAPeerOfEitherVersionAndNamesIt) {
    if (std::string(GetParam()) == zemtest::kLoopbackV6 && !zemtest::HasIPv6Loopback()) {
        GTEST_SKIP() << "this host has no IPv6 loopback";
    }
    Listener listener;
    zemtest::LoopbackClient peer(listener.port, 10000, GetParam());
    ASSERT_TRUE(peer.Connected());
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    CString address;
    UINT port = 0;
    ASSERT_TRUE(served.GetPeerName(address, port));
    EXPECT_EQ(address, GetParam());
    EXPECT_EQ(static_cast<int>(port), peer.LocalPort());
}

// The addresses cannot serve as test names themselves, since a name may hold no dots or colons.
INSTANTIATE_TEST_SUITE_P(Loopback, CSocketPeerTest, ::testing::Values(zemtest::kLoopbackV4, zemtest::kLoopbackV6),
                         [](const auto& testInfo) { return std::string(testInfo.param) == "::1" ? "IPv6" : "IPv4"; });

// A port that another listener holds is in use, whichever addresses that listener took.
class CSocketPortHeldTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CSocketPortHeldTest, IsInUse) {
    if (std::string(GetParam()).find(':') != std::string::npos && !zemtest::HasIPv6Loopback()) {
        GTEST_SKIP() << "this host has no IPv6";
    }
    CSocket holder;
    ASSERT_TRUE(holder.Create(0, SOCK_STREAM_TYPE, GetParam()));
    ASSERT_TRUE(holder.Listen(5));
    CSocket second;
    // Cleared so that an older error cannot pass for this one. The reason has to be still readable
    // after Create has failed and left its object without a handle.
    errno = 0;
    EXPECT_FALSE(second.Create(holder.GetLocalPort()));
    EXPECT_TRUE(zemtest::SaysPortInUse(errno)) << errno;
    EXPECT_EQ(second.m_hSocket, INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(Holders, CSocketPortHeldTest, ::testing::Values("0.0.0.0", "127.0.0.1", "::", "::1"),
                         [](const auto& testInfo) {
                             const std::string address = testInfo.param;
                             return address == "0.0.0.0"     ? std::string("AnyIPv4")
                                    : address == "127.0.0.1" ? std::string("LoopbackIPv4")
                                    : address == "::"        ? std::string("AnyIPv6")
                                                             : std::string("LoopbackIPv6");
                         });

TEST(CSocketTest, APeerNameNeedsAConnection) {
    Listener listener;
    // Values that no call here would produce, to show that a failure leaves both outputs alone.
    // The listener has a handle but no peer; the empty object has no handle at all.
    CString address = "unchanged";
    UINT port = 7;
    EXPECT_FALSE(listener.socket.GetPeerName(address, port));
    CSocket empty;
    EXPECT_FALSE(empty.GetPeerName(address, port));
    EXPECT_EQ(address, "unchanged");
    EXPECT_EQ(port, 7u);
}

// A shutdown for sending is seen by whichever object holds the handle while the connection
// closes; a peer's close is not one.
TEST(CSocketTest, TellsAShutdownHereFromThePeersClose) {
    struct Case {
        const char* name;
        bool peerCloses;
        int how;  // -1: no shutdown here
        bool expected;
    };
    const Case cases[] = {
        {"open", false, -1, false},
        {"peer closed", true, -1, false},
        {"shut down for receiving only", false, SD_RECEIVE, false},
        {"shut down for sending", false, SD_SEND, true},
        {"shut down both ways", false, SD_BOTH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener;
        zemtest::LoopbackClient peer(listener.port);
        CSocket served;
        ASSERT_TRUE(listener.socket.Accept(served));
        if (c.peerCloses) {
            peer.Close();
            char buf[4];
            // Reading the end of the stream makes sure that the peer's close has arrived; without
            // it this case could be the same as "open" when the question is asked.
            ASSERT_EQ(served.Receive(buf, sizeof buf), 0);
        }
        // SD_RECEIVE is 0, so the test has to be for "not negative" and not for "not zero".
        if (c.how >= 0) {
            // Through another object on the same handle, as a stopping thread does.
            CSocket other;
            other.Attach(served.m_hSocket);
            other.ShutDown(c.how);
            other.Detach();
        }
        EXPECT_EQ(served.IsShutDownForSending() == TRUE, c.expected);
    }
}

// After a shutdown for sending, a receive still waits for data, and waits without spinning:
// the process's busy time hardly grows while it is blocked.
TEST(CSocketTest, AReceiveAfterAShutdownForSendingWaitsWithoutSpinning) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    ASSERT_TRUE(served.ShutDown(SD_SEND));
    ASSERT_TRUE(peer.SeesClose());
    // A value that Receive does not return, so it stands for "still blocked".
    std::atomic<int> result{-2};
    const long busyBefore = zemtest::ProcessCpuMilliseconds();
    std::thread reader([&] {
        char byte = 0;
        result = served.Receive(&byte, 1);
    });
    // Meant to time out: half a second passes with the reader still waiting, and the processor
    // time used is measured over that span.
    EXPECT_FALSE(zemtest::WaitUntil([&] { return result != -2; }, 500));
    // A receive woken over and over by the shutdown takes well over this.
    EXPECT_LT(zemtest::ProcessCpuMilliseconds() - busyBefore, 50);
    // The shutdown closed one direction only, so the peer can still send, and this byte ends the
    // wait.
    ASSERT_TRUE(peer.SendAll("z"));
    reader.join();
    EXPECT_EQ(result, 1);
}

// Dropping what arrives: counts come back as received, the buffer is never written, and
// the bytes are gone from the connection.
TEST(CSocketTest, ReceiveWithTruncDropsBytesWithoutWritingThem) {
    const int trunc = zemtest::TruncatingReceiveFlag();
    if (trunc == 0) {
        GTEST_SKIP() << zemtest::kNoTruncFlag;
    }
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    const std::string sent(10000, 'z');
    ASSERT_TRUE(peer.SendAll(sent));
    peer.Close();
    char buf[4096];
    // Differs from the 'z' that is sent, so even one byte written into the buffer lowers the count
    // at the end.
    std::fill(std::begin(buf), std::end(buf), 'a');
    int total = 0;
    for (int n; (n = served.Receive(buf, sizeof buf, trunc)) > 0;) {
        EXPECT_LE(n, static_cast<int>(sizeof buf));
        total += n;
    }
    EXPECT_EQ(total, static_cast<int>(sent.size()));
    EXPECT_EQ(std::count(std::begin(buf), std::end(buf), 'a'), static_cast<long>(sizeof buf));
}

// Discard never hands out more than its bound, however much is asked or has arrived, and
// refuses a length that would read as the connection's end.
TEST(CSocketTest, DiscardDropsEverythingWithinItsBound) {
    Listener listener;
    zemtest::LoopbackClient peer(listener.port);
    CSocket served;
    ASSERT_TRUE(listener.socket.Accept(served));
    // The odd 123 bytes make the last piece a partial one, so at least six calls are needed. All
    // of it is sent before anything reads and has to fit into the connection's buffers, or SendAll
    // would wait.
    const std::string sent(5 * kMaxDiscardLength + 123, 'z');
    ASSERT_TRUE(peer.SendAll(sent));
    for (int bad : {0, -1}) {
        errno = 0;
        EXPECT_EQ(served.Discard(bad), SOCKET_ERROR) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
    peer.Close();
    long total = 0;
    // Asks for four times the bound on each round, yet no count may exceed the bound itself.
    for (int n; (n = served.Discard(4 * kMaxDiscardLength)) > 0;) {
        EXPECT_LE(n, kMaxDiscardLength);
        total += n;
    }
    EXPECT_EQ(total, static_cast<long>(sent.size()));
    EXPECT_EQ(served.Discard(kMaxDiscardLength), 0);
}

TEST(CSocketTest, OperationsWithoutASocketFail) {
    CSocket empty;
    char buf[4];
    EXPECT_FALSE(empty.Listen(5));
    EXPECT_EQ(empty.Receive(buf, sizeof buf), SOCKET_ERROR);
    EXPECT_EQ(empty.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(empty.Discard(1), SOCKET_ERROR);
    CSocket out;
    EXPECT_FALSE(empty.Accept(out));
    EXPECT_FALSE(empty.ShutDown(SD_BOTH));
    EXPECT_FALSE(empty.IsShutDownForSending());
    EXPECT_EQ(empty.GetLocalPort(), 0u);
    // A text that is no address fails before the object gets a handle, so it stays as empty as it
    // was.
    EXPECT_FALSE(empty.Create(0, SOCK_STREAM_TYPE, "no address"));
    EXPECT_EQ(empty.m_hSocket, INVALID_SOCKET);
}

}  // namespace
