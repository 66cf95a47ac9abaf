// The built program without a display, as a user would run it on a server machine: it
// says that it runs headless, listens on the stored port, prints its messages on standard
// error, and closes on SIGTERM or SIGINT with exit status 0.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/support/childprocess.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"

namespace zemtest {
namespace {

constexpr char kHeadlessNotice[] =
    "zemserver: no display, running without a window: messages are printed here, SIGINT or SIGTERM closes the "
    "window\n";

// Whether a new listener can take the port, as the server itself would.
bool CanListenOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return ok;
}

class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() { StorePort(port); }

    ScopedRegistry store;
    // No display at all: the program must find the windowless desktop by itself.
    ScopedEnv display{"DISPLAY", nullptr};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv platform{"QT_QPA_PLATFORM", nullptr};
    // A plain start refreshes the program's registration: keep it in the test's folder.
    ScopedEnv dataHome{"XDG_DATA_HOME", store.Dir().Path().c_str()};
    // A runtime folder of its own, so that the toolkit has nothing to say about a missing one.
    const TempDir runtime;
    ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
    const int port = FreePort();
};

class HeadlessSignalTest : public HeadlessTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessSignalTest, RunsWithoutAWindowAndEndsOnTheSignal) {
    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 30000)) << server.Errors();
    // The server listens before the window it would have shown is shown.
    EXPECT_TRUE(WaitUntil([&] { return CountOf(server.Errors(), kHeadlessNotice) == 1; })) << server.Errors();

    EXPECT_EQ(server.SignalAndWait(GetParam()), 0) << server.Errors();
    EXPECT_EQ(CountOf(server.Errors(), kHeadlessNotice), 1) << server.Errors();
    EXPECT_FALSE(IsListening(port));
    EXPECT_TRUE(CanListenOn(port));
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& testInfo) { return testInfo.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST_F(HeadlessTest, ADisplayThatCannotBeReachedMeansRunningWithoutAWindowAndSaysOnlyThat) {
    // A display number no X server uses: the stale DISPLAY of an ssh session, say.
    ScopedEnv unreachable{"DISPLAY", "unix:7919"};
    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 30000)) << server.Errors();
    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0) << server.Errors();
    // The toolkit's own account of the display it could not reach stays out of it.
    EXPECT_EQ(server.Errors(), kHeadlessNotice);
}

// Registering and unregistering show no window, so they say nothing of running without one.
class HeadlessRegistrationTest : public HeadlessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeadlessRegistrationTest, EndsWithoutTheNotice) {
    ChildProcess server({ZEM_SERVER_EXE, GetParam()});
    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(server.Errors().find("zemserver: "), std::string::npos) << server.Errors();
}

INSTANTIATE_TEST_SUITE_P(Switches, HeadlessRegistrationTest,
                         ::testing::Values("/Regserver", "-register", "/Unregserver", "-UNREGISTER"),
                         [](const auto& testInfo) {
                             std::string name(testInfo.param + 1);
                             return (testInfo.param[0] == '/' ? "Slash" : "Dash") + name;
                         });

TEST_F(HeadlessTest, APortInUseIsReportedOnStandardErrorOnce) {
    const PortBlocker blocker;
    ASSERT_NE(blocker.Port(), 0);
    const int taken = blocker.Port();
    StorePort(taken);

    ChildProcess server({ZEM_SERVER_EXE});
    const std::string message = "zemserver: Unable to open requested port " + std::to_string(taken) +
                                " to this server. May be nother server running on this port. Please specify "
                                "another port and start server again.\n";
    ASSERT_TRUE(WaitUntil([&] { return server.Errors().find(message) != std::string::npos; }, 30000))
        << server.Errors();

    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
    EXPECT_EQ(CountOf(server.Errors(), message), 1) << server.Errors();
}

TEST_F(HeadlessTest, TheConnectionLogWritesALinePerConnection) {
    ScopedEnv log{"ZEMSERVER_LOG", "connections"};
    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 30000)) << server.Errors();
    const char* address = HasIPv6Loopback() ? kLoopbackV6 : kLoopbackV4;
    // Accepted first, so accepted before the second one has ended.
    LoopbackClient staying(port, 10000, address);
    ASSERT_TRUE(staying.Connected());
    const std::string stayingPeer =
        (address == std::string(kLoopbackV6) ? "[::1]:" : "127.0.0.1:") + std::to_string(staying.LocalPort());
    std::string leavingLine;
    {
        LoopbackClient leaving(port);
        ASSERT_TRUE(leaving.SendAll("12345"));
        leavingLine = "zemserver: connection 127.0.0.1:" + std::to_string(leaving.LocalPort()) +
                      ": 5 bytes received, closed by the peer\n";
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Errors().find(leavingLine) != std::string::npos; }, 30000))
        << server.Errors();

    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
    const std::string stayingLine = "zemserver: connection " + stayingPeer + ": 0 bytes received, ended by the server";
    // The notice comes when the window would show, which may be after the first probes.
    const std::string errors = server.Errors();
    EXPECT_EQ(CountOf(errors, kHeadlessNotice), 1) << errors;
    const std::string notice(kHeadlessNotice, std::strlen(kHeadlessNotice) - 1);
    leavingLine.pop_back();
    int found = 0;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        if (line == notice) {
            continue;
        }
        if (line == leavingLine || line == stayingLine) {
            ++found;
            continue;
        }
        // Else only the test's own probes, which looked whether the port was open yet; one
        // that the stop shut down before its thread began has no peer left to name.
        EXPECT_TRUE((line.starts_with("zemserver: connection 127.0.0.1:") ||
                     line.starts_with("zemserver: connection an unknown peer:")) &&
                    line.find(": 0 bytes received, ") != std::string::npos)
            << line;
    }
    EXPECT_EQ(found, 2) << errors;
}

}  // namespace
}  // namespace zemtest
