// The connection threads' activity as the window shows it, over real loopback connections
// of both IP versions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/diagnosticlog.h"
#include "server/connectionactivity.h"
#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/waituntil.h"

namespace {

// Compares the figures of GetServerActivity with what the test's own clients have sent, and checks
// that a log setting which only resembles the right one writes nothing. ActivityIs takes both
// figures from one reading. The connection threads update them in their own time, so the tests
// poll through WaitUntil while connections change, and compare directly only after Start or
// StopServer has returned.
std::vector<const char*> LoopbackAddresses() {
    std::vector<const char*> addresses{zemtest::kLoopbackV4};
    if (zemtest::HasIPv6Loopback()) {
        addresses.push_back(zemtest::kLoopbackV6);
    }
    return addresses;
}

bool ActivityIs(long nOpen, std::uint64_t nBytes) {
    const ServerActivity activity = GetServerActivity();
    return activity.nConnectionsOpen == nOpen && activity.nBytesReceived == nBytes;
}

TEST_F(ServerTest, CountsConnectionsAndBytesOfBothIPVersionsAndAnswersNone) {
    // Port 0 lets the system pick a free port, which ListeningPort then reports.
    StorePort("0");
    Start();
    const int port = ListeningPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(ActivityIs(0, 0));

    std::vector<std::unique_ptr<zemtest::LoopbackClient>> clients;
    std::uint64_t sent = 0;
    for (const char* address : LoopbackAddresses()) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(address);
            clients.push_back(std::make_unique<zemtest::LoopbackClient>(port, 10000, address));
            ASSERT_TRUE(clients.back()->Connected());
            // The client is already in the list, so the amounts are 5000, 10000, 15000 and 20000
            // bytes, 50000 in all, or 15000 with IPv4 alone. Unequal amounts keep one client's
            // bytes from passing for another's.
            const std::string bytes(5000 * clients.size(), 'x');
            ASSERT_TRUE(clients.back()->SendAll(bytes));
            sent += bytes.size();
        }
    }
    const long open = static_cast<long>(clients.size());
    ASSERT_TRUE(zemtest::WaitUntil([&] { return ActivityIs(open, sent); }))
        << GetServerActivity().nConnectionsOpen << " open, " << GetServerActivity().nBytesReceived << " bytes";
    for (auto& client : clients) {
        EXPECT_FALSE(client->Readable(20)) << "the server answered";
    }

    // A peer that leaves is no longer open; what it sent still counts.
    clients.front()->Close();
    EXPECT_TRUE(zemtest::WaitUntil([&] { return ActivityIs(open - 1, sent); }));

    ASSERT_TRUE(StopServer(&owner));
    EXPECT_TRUE(ActivityIs(0, sent));
    // The first client closed its own end above, so only the others are left to see the server
    // close.
    for (std::size_t i = 1; i < clients.size(); ++i) {
        EXPECT_TRUE(clients[i]->SeesClose());
    }

    // A new start counts from nothing again.
    Start();
    EXPECT_TRUE(ActivityIs(0, 0));
}

TEST_F(ServerTest, TheConnectionLogIsOffUnlessAskedFor) {
    // The value begins with the name of the log, so matching by prefix would turn the log on and
    // fail the test.
    zemtest::ScopedEnv log("ZEMSERVER_LOG", "connectionsX");
    StorePort("0");
    Start();
    ::testing::internal::CaptureStderr();
    {
        zemtest::LoopbackClient client(ListeningPort());
        ASSERT_TRUE(client.SendAll("x"));
        ASSERT_TRUE(zemtest::WaitUntil([] { return ActivityIs(1, 1); }));
    }
    // Waits until the end of the connection is counted, so that the capture covers its closing as
    // well as its opening.
    ASSERT_TRUE(zemtest::WaitUntil([] { return GetServerActivity().nConnectionsOpen == 0; }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
