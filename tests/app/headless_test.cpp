// The built program without a display, as a user would run it on a server machine: it
// says that it runs headless and when it listens, prints its messages on standard error,
// and closes on SIGTERM, SIGINT or SIGHUP with exit status 0, also when the signals come in
// a burst or standard error leads nowhere.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/procfs.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"

namespace zemtest {
namespace {

constexpr char kHeadlessNotice[] =
    "zemserver: no display, running without a window: messages are printed here, SIGINT, SIGTERM or SIGHUP "
    "closes the window\n";

std::string ListeningLine(int port) {
    return "zemserver: listening on port " + std::to_string(port) + " on all addresses\n";
}

std::string StoppedListeningLine(int port) {
    return "zemserver: stopped listening on port " + std::to_string(port) + "\n";
}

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
    EXPECT_TRUE(WaitUntil([&] { return CountOf(server.Errors(), ListeningLine(port)) == 1; })) << server.Errors();

    EXPECT_EQ(server.SignalAndWait(GetParam()), 0) << server.Errors();
    const std::string errors = server.Errors();
    EXPECT_EQ(CountOf(errors, kHeadlessNotice), 1) << errors;
    EXPECT_EQ(CountOf(errors, ListeningLine(port)), 1) << errors;
    EXPECT_EQ(CountOf(errors, StoppedListeningLine(port)), 1) << errors;
    EXPECT_LT(errors.find(ListeningLine(port)), errors.find(StoppedListeningLine(port))) << errors;
    EXPECT_FALSE(IsListening(port));
    EXPECT_TRUE(CanListenOn(port));
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& testInfo) { return std::string(sigabbrev_np(testInfo.param)); });

// The threads of process pid now; 0 once it is gone.
int ThreadsOf(int pid) {
    const std::string status = ProcFile(pid, "status");
    const std::size_t at = status.find("Threads:");
    return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + std::strlen("Threads:"));
}

// Connections held open, so that the close has work to do while the signals keep coming.
// Each is made once the one before has its thread: a burst of connects beyond the backlog
// would only wait for the peer's retransmission.
std::vector<std::unique_ptr<LoopbackClient>> HoldConnections(const ChildProcess& server, int port, int count) {
    std::vector<std::unique_ptr<LoopbackClient>> held;
    const int before = ThreadsOf(server.Pid());
    for (int i = 1; i <= count; ++i) {
        held.push_back(std::make_unique<LoopbackClient>(port));
        EXPECT_TRUE(WaitUntil([&] { return ThreadsOf(server.Pid()) >= before + i; })) << "connection " << i;
    }
    return held;
}

class HeadlessSignalBurstTest : public HeadlessTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessSignalBurstTest, SignalsThatComeWhileTheProgramClosesEndItWithStatusZero) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ChildProcess server({ZEM_SERVER_EXE});
        ASSERT_TRUE(WaitUntil([&] { return CountOf(server.Errors(), ListeningLine(port)) == 1; }, 30000))
            << server.Errors();
        const auto held = HoldConnections(server, port, 50);
        for (const auto& connection : held) {
            ASSERT_TRUE(connection->Connected());
        }
        for (int i = 0; i < 10; ++i) {
            server.Signal(GetParam());
            ::usleep(1000);
        }
        int exitCode = -1;
        ASSERT_TRUE(server.Wait(30000, &exitCode)) << server.Errors();
        EXPECT_EQ(exitCode, 0) << server.Errors();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignalBurstTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& testInfo) { return std::string(sigabbrev_np(testInfo.param)); });

// The program with its standard error in a pipe whose reader has gone, as behind
// "zemserver 2>&1 | head -n 1" once head has its line.
class ReaderlessStandardError {
public:
    ReaderlessStandardError() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        char program[] = ZEM_SERVER_EXE;
        char* argv[] = {program, nullptr};
        if (::posix_spawn(&m_pid, program, &actions, nullptr, argv, environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    ~ReaderlessStandardError() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ReaderlessStandardError(const ReaderlessStandardError&) = delete;
    ReaderlessStandardError& operator=(const ReaderlessStandardError&) = delete;

    int Pid() const { return m_pid; }
    // The exit code (128 + the signal's number for a signal), once the program has ended;
    // -1 while it runs.
    int Ended() {
        int status = 0;
        if (m_reaped || m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid) {
            return m_reaped ? m_exitCode : -1;
        }
        m_reaped = true;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_exitCode;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_exitCode = -1;
};

TEST_F(HeadlessTest, AStandardErrorWithoutAReaderLosesTheLinesButNotTheProgram) {
    // A connection's end is one more line.
    ScopedEnv log{"ZEMSERVER_LOG", "connections"};
    ReaderlessStandardError server;
    ASSERT_GT(server.Pid(), 0);
    // The notice and the listening line have both been written into the broken pipe by the
    // time the port answers and the program still runs.
    ASSERT_TRUE(WaitUntil([&] { return IsListening(port) || server.Ended() != -1; }, 30000));
    ASSERT_EQ(server.Ended(), -1) << "the program ended with status " << server.Ended();
    {
        LoopbackClient peer(port);
        ASSERT_TRUE(peer.SendAll("x"));
    }
    ::kill(server.Pid(), SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return server.Ended() != -1; }, 30000));
    EXPECT_EQ(server.Ended(), 0);
}

TEST_F(HeadlessTest, ADisplayThatCannotBeReachedMeansRunningWithoutAWindowAndSaysOnlyThat) {
    // A display number no X server uses: the stale DISPLAY of an ssh session, say.
    ScopedEnv unreachable{"DISPLAY", "unix:7919"};
    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 30000)) << server.Errors();
    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0) << server.Errors();
    // The toolkit's own account of the display it could not reach stays out of it.
    const std::string errors = server.Errors();
    EXPECT_EQ(CountOf(errors, kHeadlessNotice), 1) << errors;
    EXPECT_EQ(errors.size(),
              std::string(kHeadlessNotice).size() + ListeningLine(port).size() + StoppedListeningLine(port).size())
        << errors;
}

// A switch the program does not know is ignored, as a file name is, and said so once.
struct IgnoredSwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* line;
};

void PrintTo(const IgnoredSwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadlessIgnoredSwitchTest : public HeadlessTest, public ::testing::WithParamInterface<IgnoredSwitchCase> {};

TEST_P(HeadlessIgnoredSwitchTest, StartsAnywayAndSaysWhichSwitchItIgnored) {
    std::vector<std::string> argv{ZEM_SERVER_EXE};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    ChildProcess server(argv);
    ASSERT_TRUE(WaitUntil([&] { return CountOf(server.Errors(), ListeningLine(port)) == 1; }, 30000))
        << server.Errors();
    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0) << server.Errors();
    const std::string errors = server.Errors();
    if (GetParam().line != nullptr) {
        EXPECT_EQ(CountOf(errors, GetParam().line), 1) << errors;
        EXPECT_TRUE(errors.starts_with(GetParam().line)) << errors;
    }
    EXPECT_EQ(CountOf(errors, "ignoring"), GetParam().line != nullptr ? 1 : 0) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HeadlessIgnoredSwitchTest,
    ::testing::Values(
        IgnoredSwitchCase{
            "Version", {"-V"}, "zemserver: ignoring unknown switch -V (zemserver --help lists the switches)\n"},
        IgnoredSwitchCase{
            "Usage", {"--usage"}, "zemserver: ignoring unknown switch --usage (zemserver --help lists the switches)\n"},
        IgnoredSwitchCase{"TwoOfThem",
                          {"/x", "notes.txt", "-Y"},
                          "zemserver: ignoring unknown switches /x, -Y (zemserver --help lists the switches)\n"},
        IgnoredSwitchCase{"AFileName", {"notes.txt"}, nullptr}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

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
        (address == std::string(kLoopbackV6) ? "\\[::1\\]:" : "127\\.0\\.0\\.1:") + std::to_string(staying.LocalPort());
    const std::string time = R"(zemserver: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )";
    const std::string after = R"( after \d+\.\d{3} s, )";
    std::regex leavingLine;
    std::regex leavingOpened;
    {
        LoopbackClient leaving(port);
        ASSERT_TRUE(leaving.SendAll("12345"));
        const std::string leavingPeer = "127\\.0\\.0\\.1:" + std::to_string(leaving.LocalPort());
        leavingOpened = std::regex(time + "connection " + leavingPeer + " opened");
        leavingLine =
            std::regex(time + "connection " + leavingPeer + " closed by the peer" + after + "5 bytes received");
    }
    const auto has = [&server](const std::regex& line) {
        std::istringstream lines(server.Errors());
        for (std::string text; std::getline(lines, text);) {
            if (std::regex_match(text, line)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return has(leavingLine); }, 30000)) << server.Errors();

    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
    const std::regex stayingOpened(time + "connection " + stayingPeer + " opened");
    const std::regex stayingLine(time + "connection " + stayingPeer + " ended by Stop or Close" + after +
                                 "0 bytes received");
    // Else only the test's own probes, which looked whether the port was open yet; one that
    // the stop shut down before its thread began has no peer left to name.
    const std::regex probe(time + "connection (127\\.0\\.0\\.1:\\d+|an unknown peer) (opened|.*" + after +
                           "0 bytes received)");
    // The notice comes when the window would show, which may be after the first probes.
    const std::string errors = server.Errors();
    EXPECT_EQ(CountOf(errors, kHeadlessNotice), 1) << errors;
    int found = 0;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        if (line + "\n" == kHeadlessNotice || line + "\n" == ListeningLine(port) ||
            line + "\n" == StoppedListeningLine(port)) {
            continue;
        }
        if (std::regex_match(line, leavingLine) || std::regex_match(line, stayingLine) ||
            std::regex_match(line, leavingOpened) || std::regex_match(line, stayingOpened)) {
            ++found;
            continue;
        }
        EXPECT_TRUE(std::regex_match(line, probe)) << line;
    }
    EXPECT_EQ(found, 4) << errors;
}

// "--port": the run listens on the port named instead of the stored one and stores
// nothing; a port that is no port is refused before anything starts, with the usage text
// and exit status 2.
struct ValidPortCase {
    const char* name;
    bool withEquals;
};

class HeadlessPortSwitchTest : public HeadlessTest, public ::testing::WithParamInterface<ValidPortCase> {};

TEST_P(HeadlessPortSwitchTest, ListensOnItAndStoresNothing) {
    const int ofThisRun = FreePort();
    ASSERT_NE(ofThisRun, port);
    const std::vector<std::string> argv =
        GetParam().withEquals ? std::vector<std::string>{ZEM_SERVER_EXE, "--port=" + std::to_string(ofThisRun)}
                              : std::vector<std::string>{ZEM_SERVER_EXE, "--port", std::to_string(ofThisRun)};
    ChildProcess server(argv);
    ASSERT_TRUE(WaitUntil([&] { return server.Errors().find(ListeningLine(ofThisRun)) != std::string::npos; }, 30000))
        << server.Errors();
    EXPECT_TRUE(IsListening(ofThisRun));
    EXPECT_FALSE(IsListening(port));
    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0) << server.Errors();
    // Neither the switch nor its value is taken for something ignored.
    EXPECT_EQ(server.Errors().find("ignoring"), std::string::npos) << server.Errors();
    EXPECT_EQ(StoredPort(), std::to_string(port));
}

INSTANTIATE_TEST_SUITE_P(Spellings, HeadlessPortSwitchTest,
                         ::testing::Values(ValidPortCase{"Separate", false}, ValidPortCase{"WithEquals", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class HeadlessRefusedPortTest : public HeadlessTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HeadlessRefusedPortTest, PrintsTheUsageAndEndsWithStatusTwo) {
    std::vector<std::string> argv{ZEM_SERVER_EXE};
    argv.insert(argv.end(), GetParam().begin(), GetParam().end());
    ChildProcess server(argv);
    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode));
    EXPECT_EQ(exitCode, 2);
    const std::string errors = server.Errors();
    EXPECT_TRUE(errors.starts_with("zemserver: --port needs a port from 0 to 65535")) << errors;
    EXPECT_NE(errors.find("Usage: zemserver "), std::string::npos) << errors;
    // Nothing started: no window, no listener.
    EXPECT_EQ(errors.find("zemserver: listening"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("zemserver: no display"), std::string::npos) << errors;
    EXPECT_EQ(server.Output(), "");
    EXPECT_FALSE(IsListening(port));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, HeadlessRefusedPortTest,
                         ::testing::Values(std::vector<std::string>{"--port", "65536"},
                                           std::vector<std::string>{"--port=-1"}, std::vector<std::string>{"--port"},
                                           std::vector<std::string>{"--port", "-Embedding"},
                                           std::vector<std::string>{"/Regserver", "--port=abc"}));

}  // namespace
}  // namespace zemtest
