// The records of the open connections: who is connected and what each has sent, and
// dropping one of them as a stop would, over real loopback connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/connectionrecords.h"
#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/waituntil.h"

namespace {

// The listed row of the peer on local port nPort; a row with id 0 when none is listed.
ConnectionRow RowOf(int nPort) {
    const std::vector<ConnectionRow> rows = ListOpenConnections();
    const auto found = std::find_if(rows.begin(), rows.end(), [nPort](const ConnectionRow& row) {
        return static_cast<int>(row.nPeerPort) == nPort;
    });
    return found == rows.end() ? ConnectionRow{} : *found;
}

bool Lists(int nPort, std::uint64_t nBytes) {
    const ConnectionRow row = RowOf(nPort);
    return row.nId != 0 && row.nBytesReceived == nBytes;
}

TEST_F(ServerTest, RecordsEachOpenConnectionAndDropsOneAsAStopWould) {
    StorePort("0");
    Start();
    std::vector<std::unique_ptr<zemtest::LoopbackClient>> clients;
    const std::vector<std::size_t> amounts{10, 2000, 70000};
    const auto before = std::chrono::system_clock::now();
    for (const std::size_t amount : amounts) {
        clients.push_back(std::make_unique<zemtest::LoopbackClient>(ListeningPort()));
        ASSERT_TRUE(clients.back()->SendAll(std::string(amount, 'x')));
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(zemtest::WaitUntil([&] { return Lists(clients[i]->LocalPort(), amounts[i]); })) << i;
        const ConnectionRow row = RowOf(clients[i]->LocalPort());
        EXPECT_EQ(row.strPeerAddress, "127.0.0.1");
        EXPECT_GE(row.connectedAt, before - std::chrono::seconds(1));
        EXPECT_TRUE(row.lastReceive.has_value());
    }
    EXPECT_EQ(ListOpenConnections().size(), 3u);

    // More data moves only its own row.
    const auto lastBefore = *RowOf(clients[0]->LocalPort()).lastReceive;
    ASSERT_TRUE(clients[0]->SendAll("12345"));
    EXPECT_TRUE(zemtest::WaitUntil([&] { return Lists(clients[0]->LocalPort(), 15); }));
    EXPECT_GE(*RowOf(clients[0]->LocalPort()).lastReceive, lastBefore);
    EXPECT_TRUE(Lists(clients[1]->LocalPort(), 2000));

    // Dropping the second ends exactly that one: its peer reads the end, its pair leaves
    // the lists, the others go on.
    const std::uint64_t dropped = RowOf(clients[1]->LocalPort()).nId;
    EXPECT_EQ(DropConnections({dropped}), 1);
    EXPECT_TRUE(clients[1]->SeesClose());
    EXPECT_EQ(RowOf(clients[1]->LocalPort()).nId, 0u);
    EXPECT_EQ(RecordedPairs(), 2);
    EXPECT_TRUE(ListsInStep());
    ASSERT_TRUE(clients[2]->SendAll("1"));
    EXPECT_TRUE(zemtest::WaitUntil([&] { return Lists(clients[2]->LocalPort(), 70001); }));
    EXPECT_FALSE(clients[0]->Readable(20));
    // An id no longer listed ends nothing.
    EXPECT_EQ(DropConnections({dropped}), 0);
    EXPECT_EQ(RecordedPairs(), 2);

    ASSERT_TRUE(StopServer(&owner));
    EXPECT_TRUE(ListOpenConnections().empty());
    EXPECT_TRUE(clients[0]->SeesClose());
    EXPECT_TRUE(clients[2]->SeesClose());
}

TEST_F(ServerTest, ListsNoConnectionWhileStopped) {
    EXPECT_TRUE(ListOpenConnections().empty());
    EXPECT_EQ(DropConnections({1, 2, 3}), 0);
}

}  // namespace
