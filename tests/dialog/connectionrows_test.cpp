// A connection's row in the Connections window: when it connected in local time, with the
// date only when it is not today's, and how long ago it last sent, in words a user reads.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "dialog/connectionrows.h"
#include "tests/support/scopedtimezone.h"

namespace zemtest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct RowCase {
    const char* name;
    // How long before now the connection came, and when it last sent (nothing: never).
    seconds connectedAgo;
    std::optional<milliseconds> sentAgo;
    const char* connected;
    const char* lastSent;
};

class ConnectionRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ConnectionRowTest, ShowsWhenItConnectedAndLastSent) {
    const RowCase& c = GetParam();
    const ScopedTimeZone zone("CET-1");
    // 2027-01-04 21:58:01 UTC, 22:58:01 in the zone.
    const auto now = std::chrono::system_clock::from_time_t(1799099881);
    const auto steadyNow = std::chrono::steady_clock::now();
    ConnectionRow connection;
    connection.nId = 7;
    connection.strPeer = "[::1]:40312";
    connection.connectedAt = now - c.connectedAgo;
    connection.nBytesReceived = 1200;
    if (c.sentAgo) {
        connection.lastReceive = steadyNow - *c.sentAgo;
    }

    const ListRow row = ConnectionListRow(connection, now, steadyNow);

    ASSERT_EQ(row.cells.size(), static_cast<std::size_t>(kConnectionColumns));
    EXPECT_EQ(row.nKey, 7u);
    EXPECT_EQ(row.cells[0].text, "[::1]:40312");
    EXPECT_EQ(row.cells[1].text, c.connected);
    EXPECT_EQ(row.cells[2].text, "1200");
    EXPECT_EQ(row.cells[3].text, c.lastSent);
}

INSTANTIATE_TEST_SUITE_P(Times, ConnectionRowTest,
                         ::testing::Values(RowCase{"NeverSent", seconds(5), std::nullopt, "22:57:56", "never"},
                                           RowCase{"JustNow", seconds(1), milliseconds(400), "22:58:00", "now"},
                                           RowCase{"Seconds", seconds(60), milliseconds(5300), "22:57:01", "5 s ago"},
                                           RowCase{"Minutes", seconds(600), seconds(200), "22:48:01", "3 min 20 s ago"},
                                           RowCase{"Hours", seconds(7600), seconds(7500), "20:51:21", "2 h 5 min ago"},
                                           RowCase{"Yesterday", seconds(23 * 3600), seconds(1), "2027-01-03 23:58:01",
                                                   "1 s ago"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Sorting by a column orders rows as the column's values go, not as their texts would.
TEST(ConnectionRowSortTest, KeysOrderNumbersAndTimesByValue) {
    const auto now = std::chrono::system_clock::now();
    const auto steadyNow = std::chrono::steady_clock::now();
    ConnectionRow small;
    small.nBytesReceived = 9;
    small.connectedAt = now - seconds(100);
    small.lastReceive = steadyNow - seconds(2);
    ConnectionRow large = small;
    large.nBytesReceived = 10;
    large.connectedAt = now - seconds(5);
    large.lastReceive = steadyNow - seconds(30);
    ConnectionRow silent = small;
    silent.lastReceive.reset();
    const ListRow a = ConnectionListRow(small, now, steadyNow);
    const ListRow b = ConnectionListRow(large, now, steadyNow);
    const ListRow never = ConnectionListRow(silent, now, steadyNow);
    EXPECT_LT(a.cells[1].sortKey, b.cells[1].sortKey);
    EXPECT_LT(a.cells[2].sortKey, b.cells[2].sortKey);
    EXPECT_LT(a.cells[3].sortKey, b.cells[3].sortKey);
    EXPECT_LT(b.cells[3].sortKey, never.cells[3].sortKey);
}

}  // namespace
}  // namespace zemtest
