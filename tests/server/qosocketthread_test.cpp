#include "server/qosocketthread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/procfs.h"
#include "tests/support/waituntil.h"

namespace {

constexpr int kReplyWaitMs = 10000;

// Reads until n bytes have come, the peer has closed, or nothing came for kReplyWaitMs.
std::string ReadUpTo(int fd, std::size_t n) {
    std::string data;
    while (data.size() < n) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, kReplyWaitMs) <= 0) {
            break;
        }
        char buf[256];
        const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - data.size()), 0);
        if (got <= 0) {
            break;
        }
        data.append(buf, static_cast<std::size_t>(got));
    }
    return data;
}

// Everything the peer still sends before it closes; fails the test when it does not close.
std::string ReadToEnd(int fd) {
    std::string data;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, kReplyWaitMs) <= 0) {
            ADD_FAILURE() << "the connection was not closed";
            return data;
        }
        char buf[256];
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        if (got <= 0) {
            return data;
        }
        data.append(buf, static_cast<std::size_t>(got));
    }
}

void SendBytes(int fd, std::size_t n) {
    const std::string data(n, 'x');
    ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(n));
}

// True once the socket has taken in `total` bytes from the network and its owner has read
// them all: the receive queue alone cannot tell "not yet arrived" from "already read".
bool HasReadAll(int fd, std::uint64_t total) {
    tcp_info info{};
    socklen_t len = sizeof info;
    int queued = -1;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || ::ioctl(fd, SIOCINQ, &queued) != 0) {
        return false;
    }
    return info.tcpi_bytes_received >= total && queued == 0;
}

// A real loopback connection: m_client is the peer's end, m_hServer the accepted handle that
// the thread under test gets. Every test must leave no thread and no descriptor behind.
class QoSocketThread : public ::testing::Test {
protected:
    void SetUp() override {
        m_threadsBefore = zemtest::CountThreads();
        m_fdsBefore = zemtest::CountOpenFds();

        CSocket listener;
        ASSERT_TRUE(listener.Create(0, SOCK_STREAM_TYPE, "127.0.0.1"));
        ASSERT_TRUE(listener.Listen(5));
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_client, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(listener.GetLocalPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(m_client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        CSocket accepted;
        ASSERT_TRUE(listener.Accept(accepted));
        m_hServer = accepted.Detach();
    }

    void TearDown() override {
        if (m_client >= 0) {
            ::close(m_client);
        }
        EXPECT_TRUE(zemtest::WaitUntil([this] {
            return zemtest::CountThreads() == m_threadsBefore && zemtest::CountOpenFds() == m_fdsBefore;
        })) << "threads "
            << zemtest::CountThreads() << " (before " << m_threadsBefore << "), descriptors " << zemtest::CountOpenFds()
            << " (before " << m_fdsBefore << ")";
    }

    // Starts a thread on the accepted handle, holding a reference for the test.
    CqoSocketThread* Start() {
        auto* thread = new CqoSocketThread(m_hServer);
        thread->AddRef();
        EXPECT_TRUE(thread->CreateThread());
        return thread;
    }

    // Tells the thread to quit and waits for it; returns its exit code. The object is gone
    // afterwards. A thread that does not end is reported and left alone (-1).
    static DWORD QuitAndRelease(CqoSocketThread* thread, WPARAM code = 0) {
        EXPECT_TRUE(thread->PostThreadMessage(WM_QUIT, code, 0));
        if (!zemtest::WaitUntil([thread] { return thread->HasEnded(); })) {
            ADD_FAILURE() << "the thread did not end";
            return static_cast<DWORD>(-1);
        }
        thread->Join();
        const DWORD exitCode = thread->GetExitCode();
        thread->Release();
        return exitCode;
    }

    int m_client = -1;
    SOCKET m_hServer = INVALID_SOCKET;

private:
    int m_threadsBefore = 0;
    int m_fdsBefore = 0;
};

struct Exchange {
    const char* name;
    std::vector<std::size_t> sends;
};

class QoSocketThreadReplies : public QoSocketThread, public ::testing::WithParamInterface<Exchange> {};

TEST_P(QoSocketThreadReplies, AnswersEachReceiveWithOneTest) {
    CqoSocketThread* thread = Start();
    for (const std::size_t n : GetParam().sends) {
        SendBytes(m_client, n);
        EXPECT_EQ(ReadUpTo(m_client, 4), "Test") << "after " << n << " bytes";
    }
    // The peer closes its side: the thread leaves its loop and waits to be told to quit.
    ASSERT_EQ(::shutdown(m_client, SHUT_WR), 0);
    EXPECT_EQ(QuitAndRelease(thread, 7), 7u);
    // No further reply was sent, and destroying the object closed the connection.
    EXPECT_EQ(ReadToEnd(m_client), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, QoSocketThreadReplies,
                         ::testing::Values(Exchange{"OneByte", {1}}, Exchange{"FullBuffer", {200}},
                                           Exchange{"FiveHundredBytesInThreeReceives", {200, 200, 100}},
                                           Exchange{"SeveralMessages", {1, 50, 200, 3}}),
                         [](const ::testing::TestParamInfo<Exchange>& exchange) {
                             return std::string(exchange.param.name);
                         });

TEST_F(QoSocketThread, FailedSendsDoNotEndTheLoop) {
    // Once the connection's sending side is shut, every reply fails (EPIPE) while receiving
    // still works.
    ASSERT_EQ(::shutdown(m_hServer, SHUT_WR), 0);
    CqoSocketThread* thread = Start();
    std::uint64_t total = 0;
    for (const std::size_t n : {10u, 200u, 30u}) {
        SendBytes(m_client, n);
        total += n;
        // The thread goes on reading after each failed reply; had it left the loop, the bytes
        // would stay in the queue.
        EXPECT_TRUE(zemtest::WaitUntil([&] { return HasReadAll(m_hServer, total); })) << "after " << total;
    }
    ASSERT_EQ(::shutdown(m_client, SHUT_WR), 0);
    QuitAndRelease(thread);
    EXPECT_EQ(ReadToEnd(m_client), "");
}

TEST_F(QoSocketThread, QuitWaitsUntilThePeerHasClosed) {
    CqoSocketThread* thread = Start();
    ASSERT_TRUE(thread->PostThreadMessage(WM_QUIT, 3, 0));
    // Still answering: the quit message waits for the message loop.
    SendBytes(m_client, 5);
    EXPECT_EQ(ReadUpTo(m_client, 4), "Test");
    EXPECT_FALSE(thread->HasEnded());

    ASSERT_EQ(::shutdown(m_client, SHUT_WR), 0);
    ASSERT_TRUE(zemtest::WaitUntil([thread] { return thread->HasEnded(); }));
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 3u);
    thread->Release();
    EXPECT_EQ(ReadToEnd(m_client), "");
}

TEST_F(QoSocketThread, ThePeerResettingEndsTheLoop) {
    CqoSocketThread* thread = Start();
    SendBytes(m_client, 1);
    ASSERT_EQ(ReadUpTo(m_client, 4), "Test");
    // A zero linger makes close send a reset instead of an orderly end.
    const linger hard{1, 0};
    ASSERT_EQ(::setsockopt(m_client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    ::close(m_client);
    m_client = -1;
    EXPECT_EQ(QuitAndRelease(thread, 9), 9u);
}

TEST_F(QoSocketThread, DeletesItselfAndClosesTheConnectionWhenNobodyHoldsIt) {
    auto* thread = new CqoSocketThread(m_hServer);
    ASSERT_TRUE(thread->CreateThread());
    SendBytes(m_client, 20);
    ASSERT_EQ(ReadUpTo(m_client, 4), "Test");
    ASSERT_EQ(::shutdown(m_client, SHUT_WR), 0);
    // A reference only for the length of the post: the thread may end as soon as it has
    // the message.
    thread->AddRef();
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    thread->Release();
    EXPECT_EQ(ReadToEnd(m_client), "");
}

TEST_F(QoSocketThread, WithoutASocketGoesStraightToTheMessageLoop) {
    ::close(m_hServer);
    m_hServer = INVALID_SOCKET;
    CWinThread* thread = AfxBeginThread(&CqoSocketThread::classCqoSocketThread);
    ASSERT_NE(thread, nullptr);
    // The thread cannot end before it is told to, so taking a reference now is safe.
    thread->AddRef();
    ASSERT_TRUE(thread->PostThreadMessage(WM_QUIT, 5, 0));
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 5u);
    thread->Release();
}

TEST(QoSocketThreadClass, IsDynamicallyCreatableByItsRecord) {
    const CRuntimeClass* record = &CqoSocketThread::classCqoSocketThread;
    EXPECT_STREQ(record->m_lpszClassName, "CqoSocketThread");
    EXPECT_EQ(record->m_pBaseClass, &CWinThread::classCWinThread);

    CObject* object = record->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), record);
    EXPECT_TRUE(object->IsKindOf(&CWinThread::classCWinThread));
    auto* thread = static_cast<CqoSocketThread*>(object);
    EXPECT_EQ(thread->m_hSocket, INVALID_SOCKET);
    EXPECT_EQ(thread->m_socket.m_hSocket, INVALID_SOCKET);
    delete object;

    const CqoSocketThread bound(42);
    EXPECT_EQ(bound.m_hSocket, 42);
    // Not attached before the thread runs: the handle is still the caller's.
    EXPECT_EQ(bound.m_socket.m_hSocket, INVALID_SOCKET);
}

}  // namespace
