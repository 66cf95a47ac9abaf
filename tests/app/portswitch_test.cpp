// "--port" as a user types it on a machine without a display: the run listens on the port
// named instead of the stored one and stores nothing; a port that is no port is refused
// before anything starts, with the usage text and exit status 2.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/childprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"

namespace zemtest {
namespace {

std::string ListeningLine(int port) {
    return "zemserver: listening on port " + std::to_string(port) + " on all addresses\n";
}

class PortSwitchTest : public ::testing::Test {
protected:
    PortSwitchTest() { StorePort(stored); }

    ScopedRegistry store;
    ScopedEnv display{"DISPLAY", nullptr};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv platform{"QT_QPA_PLATFORM", nullptr};
    ScopedEnv dataHome{"XDG_DATA_HOME", store.Dir().Path().c_str()};
    const TempDir runtime;
    ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
    const int stored = FreePort();
};

struct ValidPortCase {
    const char* name;
    bool withEquals;
};

class PortSwitchValidTest : public PortSwitchTest, public ::testing::WithParamInterface<ValidPortCase> {};

TEST_P(PortSwitchValidTest, ListensOnItAndStoresNothing) {
    const int port = FreePort();
    ASSERT_NE(port, stored);
    const std::vector<std::string> argv =
        GetParam().withEquals ? std::vector<std::string>{ZEM_SERVER_EXE, "--port=" + std::to_string(port)}
                              : std::vector<std::string>{ZEM_SERVER_EXE, "--port", std::to_string(port)};
    ChildProcess server(argv);
    ASSERT_TRUE(WaitUntil([&] { return server.Errors().find(ListeningLine(port)) != std::string::npos; }, 30000))
        << server.Errors();
    EXPECT_TRUE(IsListening(port));
    EXPECT_FALSE(IsListening(stored));
    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0) << server.Errors();
    // Neither the switch nor its value is taken for something ignored.
    EXPECT_EQ(server.Errors().find("ignoring"), std::string::npos) << server.Errors();
    EXPECT_EQ(StoredPort(), std::to_string(stored));
}

INSTANTIATE_TEST_SUITE_P(Spellings, PortSwitchValidTest,
                         ::testing::Values(ValidPortCase{"Separate", false}, ValidPortCase{"WithEquals", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class PortSwitchRefusedTest : public PortSwitchTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(PortSwitchRefusedTest, PrintsTheUsageAndEndsWithStatusTwo) {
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
    EXPECT_FALSE(IsListening(stored));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, PortSwitchRefusedTest,
                         ::testing::Values(std::vector<std::string>{"--port", "65536"},
                                           std::vector<std::string>{"--port=-1"}, std::vector<std::string>{"--port"},
                                           std::vector<std::string>{"--port", "-Embedding"},
                                           std::vector<std::string>{"/Regserver", "--port=abc"}));

}  // namespace
}  // namespace zemtest
