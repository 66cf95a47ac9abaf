#include "server/qosocketthread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/nothingleftbehind.h"
#include "tests/support/waituntil.h"

namespace {

// A real loopback connection: m_client is the peer's end, m_hServer the accepted handle that
// the thread under test gets. Every test must leave no thread and no handle behind.
class QoSocketThread : public zemtest::NothingLeftBehind {
protected:
    void SetUp() override {
        CSocket listener;
        ASSERT_TRUE(listener.Create(0, SOCK_STREAM_TYPE, "127.0.0.1"));
        ASSERT_TRUE(listener.Listen(5));
        m_client = std::make_unique<zemtest::LoopbackClient>(static_cast<int>(listener.GetLocalPort()));
        ASSERT_TRUE(m_client->Connected());
        CSocket accepted;
        ASSERT_TRUE(listener.Accept(accepted));
        m_hServer = accepted.Detach();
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

    void SendBytes(std::size_t n) { ASSERT_TRUE(m_client->SendAll(std::string(n, 'x'))); }
    // Everything the thread still sends before the connection closes; fails the test when it
    // does not close.
    std::string ReadToEnd() {
        std::string data;
        EXPECT_TRUE(m_client->ReadToEnd(data)) << "the connection was not closed";
        return data;
    }

    std::unique_ptr<zemtest::LoopbackClient> m_client;
    SOCKET m_hServer = INVALID_SOCKET;
};

struct Exchange {
    const char* name;
    std::vector<std::size_t> sends;
};

class QoSocketThreadReplies : public QoSocketThread, public ::testing::WithParamInterface<Exchange> {};

TEST_P(QoSocketThreadReplies, AnswersEachReceiveWithOneTest) {
    CqoSocketThread* thread = Start();
    for (const std::size_t n : GetParam().sends) {
        SendBytes(n);
        EXPECT_EQ(m_client->ReadUpTo(4), "Test") << "after " << n << " bytes";
    }
    // The peer closes its side: the thread leaves its loop and waits to be told to quit.
    ASSERT_TRUE(m_client->ShutDownSending());
    EXPECT_EQ(QuitAndRelease(thread, 7), 7u);
    // No further reply was sent, and destroying the object closed the connection.
    EXPECT_EQ(ReadToEnd(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, QoSocketThreadReplies,
                         ::testing::Values(Exchange{"OneByte", {1}}, Exchange{"FullBuffer", {200}},
                                           Exchange{"FiveHundredBytesInThreeReceives", {200, 200, 100}},
                                           Exchange{"SeveralMessages", {1, 50, 200, 3}}),
                         [](const ::testing::TestParamInfo<Exchange>& exchange) {
                             return std::string(exchange.param.name);
                         });

TEST_F(QoSocketThread, FailedSendsDoNotEndTheLoop) {
    // Once the connection's sending side is shut, every reply fails while receiving still
    // works.
    {
        CSocket byHandle;
        byHandle.Attach(m_hServer);
        ASSERT_TRUE(byHandle.ShutDown(SD_SEND));
        byHandle.Detach();
    }
    CqoSocketThread* thread = Start();
    std::uint64_t total = 0;
    for (const std::size_t n : {10u, 200u, 30u}) {
        SendBytes(n);
        total += n;
        // The thread goes on reading after each failed reply; had it left the loop, the bytes
        // would stay in the queue.
        EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::HasReadAll(m_hServer, total); })) << "after " << total;
    }
    ASSERT_TRUE(m_client->ShutDownSending());
    QuitAndRelease(thread);
    EXPECT_EQ(ReadToEnd(), "");
}

TEST_F(QoSocketThread, QuitWaitsUntilThePeerHasClosed) {
    CqoSocketThread* thread = Start();
    ASSERT_TRUE(thread->PostThreadMessage(WM_QUIT, 3, 0));
    // Still answering: the quit message waits for the message loop.
    SendBytes(5);
    EXPECT_EQ(m_client->ReadUpTo(4), "Test");
    EXPECT_FALSE(thread->HasEnded());

    ASSERT_TRUE(m_client->ShutDownSending());
    ASSERT_TRUE(zemtest::WaitUntil([thread] { return thread->HasEnded(); }));
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 3u);
    thread->Release();
    EXPECT_EQ(ReadToEnd(), "");
}

TEST_F(QoSocketThread, ThePeerResettingEndsTheLoop) {
    CqoSocketThread* thread = Start();
    SendBytes(1);
    ASSERT_EQ(m_client->ReadUpTo(4), "Test");
    m_client->Reset();
    EXPECT_EQ(QuitAndRelease(thread, 9), 9u);
}

TEST_F(QoSocketThread, DeletesItselfAndClosesTheConnectionWhenNobodyHoldsIt) {
    auto* thread = new CqoSocketThread(m_hServer);
    ASSERT_TRUE(thread->CreateThread());
    SendBytes(20);
    ASSERT_EQ(m_client->ReadUpTo(4), "Test");
    ASSERT_TRUE(m_client->ShutDownSending());
    // A reference only for the length of the post: the thread may end as soon as it has
    // the message.
    thread->AddRef();
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    thread->Release();
    EXPECT_EQ(ReadToEnd(), "");
}

TEST_F(QoSocketThread, WithoutASocketGoesStraightToTheMessageLoop) {
    {
        CSocket owner;
        owner.Attach(m_hServer);
    }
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
