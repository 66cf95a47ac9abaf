// The built program while another program is busy with its settings store: it still reads
// the stored port, a store it cannot read is named once and the default port used, and
// SIGTERM ends it while the other program still holds the store.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/childprocess.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/storeholder.h"
#include "tests/support/waituntil.h"

namespace zemtest {
namespace {

class BusyStoreProgramTest : public ::testing::Test {
protected:
    BusyStoreProgramTest() { StorePort(port); }

    // SIGTERM ends the program, while holder (if any) still holds the store.
    static void ExpectSigtermEndsItWhileHeld(ChildProcess& server, StoreHolder* holder) {
        server.Signal(SIGTERM);
        int exitCode = -1;
        ASSERT_TRUE(server.Wait(60000, &exitCode)) << server.Errors();
        EXPECT_EQ(exitCode, 0) << server.Errors();
        EXPECT_TRUE(holder == nullptr || holder->Holding());
    }

    ScopedRegistry store;
    ScopedEnv display{"DISPLAY", nullptr};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
    ScopedEnv dataHome{"XDG_DATA_HOME", store.Dir().Path().c_str()};
    const int port = FreePort();
};

TEST_F(BusyStoreProgramTest, ListensOnTheStoredPortAndEndsOnSigtermWhileAnotherProgramHoldsTheStore) {
    StoreHolder holder(store.StorePath(), {"BEGIN EXCLUSIVE"});
    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 60000)) << server.Errors();
    ExpectSigtermEndsItWhileHeld(server, &holder);
    EXPECT_EQ(server.Errors().find("cannot be read"), std::string::npos) << server.Errors();
}

struct UnreadableCase {
    const char* name;
    bool locked;  // held from before its switch to the write-ahead journal, else no database
    const char* reason;
};

void PrintTo(const UnreadableCase& tc, std::ostream* os) {
    *os << tc.name;
}

class UnreadableStoreProgramTest : public BusyStoreProgramTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableStoreProgramTest, NamesTheStoreOnceAndUsesTheDefaultPort) {
    std::unique_ptr<StoreHolder> holder;
    if (GetParam().locked) {
        RunOnStore(store.StorePath(), {"PRAGMA journal_mode=DELETE"});
        holder = std::make_unique<StoreHolder>(store.StorePath(), std::vector<std::string>{"BEGIN EXCLUSIVE"});
    } else {
        std::ofstream(store.StorePath(), std::ios::trunc) << std::string(4096, 'x');
    }
    ChildProcess server({ZEM_SERVER_EXE});
    const std::string notice = "zemserver: the settings store " + store.StorePath() + " cannot be read (" +
                               GetParam().reason + "): defaults are used\n";
    // The default port: listening on it, or told that it is taken by someone else.
    const std::string taken = "Unable to open requested port 9000 ";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return server.Errors().find(notice) != std::string::npos &&
                   (server.Errors().find(taken) != std::string::npos || IsListening(9000));
        },
        60000))
        << server.Errors();
    EXPECT_FALSE(IsListening(port));
    ExpectSigtermEndsItWhileHeld(server, holder.get());
    EXPECT_EQ(CountOf(server.Errors(), notice), 1) << server.Errors();
}

INSTANTIATE_TEST_SUITE_P(Stores, UnreadableStoreProgramTest,
                         ::testing::Values(UnreadableCase{"LockedBeforeItsSwitch", true, "database is locked"},
                                           UnreadableCase{"NoDatabase", false, "file is not a database"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace zemtest
