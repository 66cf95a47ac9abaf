// The built program while another program is busy with its settings store: it still reads
// the stored port, a store it cannot read is named once and the default port used, and
// SIGTERM ends it while the other program still holds the store.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/storeholder.h"
#include "tests/support/tempdir.h"
#include "util/generalutility.h"

namespace zemtest {
namespace {

class BusyStoreProgramTest : public ::testing::Test {
protected:
    BusyStoreProgramTest() {
        CGeneralUtility utility;
        utility.WriteRegistryString("ZEMSERVER", "PORT_ID", std::to_string(port).c_str());
    }

    // SIGTERM ends the program, while holder (if any) still holds the store.
    static void ExpectSigtermEndsItWhileHeld(ChildProcess& server, StoreHolder* holder) {
        server.Signal(SIGTERM);
        int exitCode = -1;
        ASSERT_TRUE(server.Wait(60000, &exitCode)) << server.Errors();
        EXPECT_EQ(exitCode, 0) << server.Errors();
        EXPECT_TRUE(holder == nullptr || holder->Holding());
    }

    // The program tells notice and takes the default port (listening on it, or told that it
    // is taken by someone else), then SIGTERM ends it; notice was told once.
    void ExpectNoticeOnceAndTheDefaultPort(ChildProcess& server, const std::string& notice, StoreHolder* holder) {
        const std::string taken = "Unable to open requested port 9000 ";
        ASSERT_TRUE(WaitUntil(
            [&] {
                return server.Errors().find(notice) != std::string::npos &&
                       (server.Errors().find(taken) != std::string::npos || IsListening(9000));
            },
            60000))
            << server.Errors();
        EXPECT_FALSE(IsListening(port));
        ExpectSigtermEndsItWhileHeld(server, holder);
        EXPECT_EQ(CountOf(server.Errors(), notice), 1) << server.Errors();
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

// What sits at the store's path instead of a store the program can read.
enum class Unreadable {
    LockedBeforeItsSwitch,  // held from before its switch to the write-ahead journal
    NoDatabase,
    Fifo,         // opening it for reading would wait for a writer
    LinkLoop,     // a link to itself
    NoReadRight,  // mode 0000, the program run as the user nobody
};

struct UnreadableCase {
    const char* name;
    Unreadable what;
    const char* reason;
};

void PrintTo(const UnreadableCase& tc, std::ostream* os) {
    *os << tc.name;
}

class UnreadableStoreProgramTest : public BusyStoreProgramTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableStoreProgramTest, NamesTheStoreOnceAndUsesTheDefaultPort) {
    std::unique_ptr<StoreHolder> holder;
    std::vector<std::string> argv{ZEM_SERVER_EXE};
    const std::string& path = store.StorePath();
    switch (GetParam().what) {
    case Unreadable::LockedBeforeItsSwitch:
        RunOnStore(path, {"PRAGMA journal_mode=DELETE"});
        holder = std::make_unique<StoreHolder>(path, std::vector<std::string>{"BEGIN EXCLUSIVE"});
        break;
    case Unreadable::NoDatabase:
        std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
        break;
    case Unreadable::Fifo:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Unreadable::LinkLoop:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
        break;
    case Unreadable::NoReadRight: {
        const std::string setpriv = FindProgram("setpriv");
        if (setpriv.empty() || ::geteuid() != 0) {
            GTEST_SKIP() << "needs setpriv and root to run the program as another user";
        }
        ASSERT_EQ(::chmod(store.Dir().Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0000), 0);
        argv.insert(argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
        break;
    }
    }
    ChildProcess server(argv);
    const std::string notice =
        "zemserver: the settings store " + path + " cannot be read (" + GetParam().reason + "): defaults are used\n";
    ExpectNoticeOnceAndTheDefaultPort(server, notice, holder.get());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, UnreadableStoreProgramTest,
    ::testing::Values(UnreadableCase{"LockedBeforeItsSwitch", Unreadable::LockedBeforeItsSwitch, "database is locked"},
                      UnreadableCase{"NoDatabase", Unreadable::NoDatabase, "file is not a database"},
                      UnreadableCase{"Fifo", Unreadable::Fifo, "it is not a regular file"},
                      UnreadableCase{"LinkLoop", Unreadable::LinkLoop, "Too many levels of symbolic links"},
                      UnreadableCase{"NoReadRight", Unreadable::NoReadRight, "Permission denied"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A stored port too long to read is named, once, and the default used.
TEST_F(BusyStoreProgramTest, NamesAPortValueTooLongToReadAndUsesTheDefault) {
    CGeneralUtility utility;
    utility.WriteRegistryString("ZEMSERVER", "PORT_ID", (std::to_string(port) + std::string(1100, ' ')).c_str());
    ChildProcess server({ZEM_SERVER_EXE});
    const std::string notice = "zemserver: the value PORT_ID of HKEY_CLASSES_ROOT\\ZEMSERVER in the settings store " +
                               store.StorePath() +
                               " cannot be read (it is longer than 1024 bytes): its default is used\n";
    ExpectNoticeOnceAndTheDefaultPort(server, notice, nullptr);
}

}  // namespace
}  // namespace zemtest
