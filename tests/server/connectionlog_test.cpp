// The connection log (ZEMSERVER_LOG=connections): a line when a connection opens and one when
// it ends, each led by the local time with milliseconds, the end line with the bytes, the
// duration and who ended the connection.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include "server/connectionactivity.h"
#include "server/connectionrecords.h"
#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/waituntil.h"

namespace {

// Takes one connection per EndCase through the same steps: connect, send five bytes, wait until
// the server lists them, end the connection in the case's own way, and match all that was written
// to stderr against one regular expression. The case supplies the address, the ending action and
// the words expected in the closing line. A separate test checks LogTimeText with a fixed time and
// zone.
struct EndCase {
    const char* name;
    const char* address;
    // Ends the connection of client while the server runs on owner.
    std::function<void(zemtest::LoopbackClient& client, TestOwner& owner)> end;
    // Goes into the regular expression unescaped, so it must not hold characters that are special
    // there.
    const char* how;
    bool needsResets = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// its raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionLogTest : public ServerTest, public ::testing::WithParamInterface<EndCase> {};

// What one published connection has received; -1 while none is listed.
long long ListedBytes() {
    const std::vector<ConnectionRow> rows = ListOpenConnections();
    // More than one listed connection also gives -1, so a wait for a byte count succeeds only with
    // a single connection.
    return rows.size() == 1 ? static_cast<long long>(rows.front().nBytesReceived) : -1;
}

TEST_P(ConnectionLogTest, WritesWhenAConnectionOpensAndHowItEnded) {
    const EndCase& c = GetParam();
    // Building a std::string makes this compare the text and not the two pointers.
    if (c.address == std::string(zemtest::kLoopbackV6) && !zemtest::HasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    if (c.needsResets && !zemtest::ResetsReachTheServer()) {
        GTEST_SKIP() << zemtest::kNoResets;
    }
    // The setting is a comma-separated list read without regard to case: "other" is passed over
    // and "Connections" still turns the log on.
    zemtest::ScopedEnv log("ZEMSERVER_LOG", "other,Connections");
    StorePort("0");
    Start();
    ::testing::internal::CaptureStderr();
    {
        zemtest::LoopbackClient client(ListeningPort(), 10000, c.address);
        ASSERT_TRUE(client.SendAll("12345"));
        // The bytes must be received before the connection ends, since the closing line has to
        // report 5 and a reset can discard data not yet read.
        ASSERT_TRUE(zemtest::WaitUntil([] { return ListedBytes() == 5; }));
        const std::string peerPort = std::to_string(client.LocalPort());
        c.end(client, owner);
        // The connection has to be over before StopServer runs, or the stop could end it and put
        // other words in the closing line.
        EXPECT_TRUE(zemtest::WaitUntil([] { return GetServerActivity().nConnectionsOpen == 0; }));
        StopServer(&owner);
        const std::string lines = ::testing::internal::GetCapturedStderr();

        const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})";
        const std::string peer = (c.address == std::string(zemtest::kLoopbackV6) ? std::string(R"(\[::1\])")
                                                                                 : std::string(R"(127\.0\.0\.1)")) +
                                 ":" + peerPort;
        // The text before the first colon of each line is left open. Since regex_match must cover
        // the whole capture, an extra line fails the test just as a missing one does.
        const std::regex expected("[^:\n]+: " + time + " connection " + peer + " opened\n" + "[^:\n]+: " + time +
                                  " connection " + peer + " " + c.how + R"( after \d+\.\d{3} s, 5 bytes received)" +
                                  "\n");
        EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
    }
}

// Each case's name becomes part of a test name, so it must be unique and made of letters and
// digits. The drop case can take the front row because the test has already waited for exactly one
// listed connection.
INSTANTIATE_TEST_SUITE_P(
    Ends, ConnectionLogTest,
    ::testing::Values(EndCase{"ByThePeer", zemtest::kLoopbackV4, [](auto& client, auto&) { client.Close(); },
                              "closed by the peer"},
                      EndCase{"ByThePeerOverIPv6", zemtest::kLoopbackV6, [](auto& client, auto&) { client.Close(); },
                              "closed by the peer"},
                      EndCase{"ByAReset", zemtest::kLoopbackV4, [](auto& client, auto&) { client.Reset(); },
                              "reset by the peer", true},
                      EndCase{"ByStop", zemtest::kLoopbackV4, [](auto&, auto& owner) { StopServer(&owner); },
                              "ended by Stop or Close"},
                      EndCase{"ByClose", zemtest::kLoopbackV4, [](auto&, auto& owner) { CloseServer(&owner); },
                              "ended by Stop or Close"},
                      EndCase{"ByDrop", zemtest::kLoopbackV4,
                              [](auto&, auto&) { ASSERT_EQ(DropConnections({ListOpenConnections().front().nId}), 1); },
                              "dropped from the Connections window"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ConnectionLogTimeTest, IsTheLocalTimeInIsoFormWithMilliseconds) {
    // In POSIX notation CET-1 is one hour ahead of UTC, without summer time, so 21:58 UTC reads
    // 22:58.
    const zemtest::ScopedTimeZone zone("CET-1");
    // 2027-01-04 21:58:01.123 UTC.
    const auto at = std::chrono::system_clock::from_time_t(1799099881) + std::chrono::milliseconds(123);
    EXPECT_EQ(LogTimeText(at), "2027-01-04T22:58:01.123");
    // 123 and 877 milliseconds make a full second: the seconds go from 01 to 02 and the fraction
    // is still written with three digits.
    EXPECT_EQ(LogTimeText(at + std::chrono::milliseconds(877)), "2027-01-04T22:58:02.000");
}

}  // namespace
