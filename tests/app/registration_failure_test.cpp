// A registration that cannot be written whole: the previous one stays as it was, the
// program says so in one line and, for /Regserver and /Unregserver, ends with status 1; a
// plain start still opens its window.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/storesnapshot.h"
#include "tests/support/storesql.h"

namespace {

using zemtest::AutomationTest;
using zemtest::ChildProcess;

const std::string kRegistrationFailed = "zemserver: registration failed: ";
const std::string kUnregistrationFailed = "zemserver: unregistration failed: ";
const std::string kClsidKey = "CLSID\\" + zem::GuidToString(CLSID_ZemServer);

// The lines of text that begin with prefix.
int LinesStartingWith(const std::string& text, const std::string& prefix) {
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

class RegistrationFailureTest : public AutomationTest {
protected:
    zemtest::TempDir scratch;

    // A copy of the program in a folder whose name holds a line break.
    std::string CopyWithALineBreak() const {
        const std::string folder = scratch.File("line\nbreak");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(zemtest::kServerExe, folder + "/zemserver");
        return folder + "/zemserver";
    }
};

TEST_F(RegistrationFailureTest, RegserverThatCannotWriteKeepsThePreviousRegistrationAndSaysSo) {
    const struct {
        const char* name;
        std::function<std::string()> breakIt;  // the program to run
    } cases[] = {
        {"a program path with a line break", [this] { return CopyWithALineBreak(); }},
        {"a data folder that is a regular file",
         [this] {
             std::ofstream(scratch.File("plain")) << "not a folder";
             ::setenv("XDG_DATA_HOME", scratch.File("plain").c_str(), 1);
             return zemtest::kServerExe;
         }},
        {"a store that refuses the server's path",
         [this] {
             zemtest::RefuseStoreInserts(store.StorePath(), "NEW.path LIKE '%LocalServer32'");
             return zemtest::kServerExe;
         }},
    };
    const std::string dataHome = bus.DataHome();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
        const std::string program = c.breakIt();
        const auto before = zemtest::StoreSnapshot();
        const std::string activation = zemtest::ReadText(ActivationFile());

        ChildProcess server({program, "/Regserver"});
        int exitCode = -1;
        ASSERT_TRUE(server.Wait(30000, &exitCode));
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(LinesStartingWith(server.Errors(), kRegistrationFailed), 1) << server.Errors();
        EXPECT_EQ(zemtest::StoreSnapshot(), before);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        EXPECT_EQ(zemtest::ReadText(ActivationFile()), activation);
        zemtest::RunStoreSql(store.StorePath(), "DROP TRIGGER IF EXISTS refuse_insert;");
    }
}

TEST_F(RegistrationFailureTest, UnregserverThatCannotRemoveKeepsTheRegistrationAndSaysSo) {
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    zemtest::RefuseStoreDeletes(store.StorePath(), "OLD.path LIKE '%LocalServer32'");
    const auto before = zemtest::StoreSnapshot();
    ChildProcess server({zemtest::kServerExe, "/Unregserver"});
    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode));
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(LinesStartingWith(server.Errors(), kUnregistrationFailed), 1) << server.Errors();
    EXPECT_EQ(zemtest::StoreSnapshot(), before);
    EXPECT_TRUE(ClassRegistered());
}

TEST_F(RegistrationFailureTest, APlainStartSaysSoAndStillOpensItsWindow) {
    const std::string program = CopyWithALineBreak();
    auto server = StartRunning({}, program);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(LinesStartingWith(server->Errors(), kRegistrationFailed), 1) << server->Errors();
    server->Signal(SIGTERM);
    int exitCode = -1;
    ASSERT_TRUE(server->Wait(30000, &exitCode));
    EXPECT_EQ(exitCode, 0);
}

// Killed at any moment, a registration leaves the old one or the whole new one: never a
// class without its server.
TEST_F(RegistrationFailureTest, AKilledRegistrationLeavesTheOldOrTheNewOneWhole) {
    const std::string copy = scratch.File("zemserver");
    std::filesystem::copy_file(zemtest::kServerExe, copy);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    const auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(0, wholeRun.count());
    const std::string clsid = zem::GuidToString(CLSID_ZemServer);
    for (int run = 0; run < 24; ++run) {
        const std::string& program = run % 2 == 0 ? copy : zemtest::kServerExe;
        ChildProcess server({program, "/Regserver"});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        server.Signal(SIGKILL);
        ASSERT_TRUE(server.Wait(30000));
        // A writer killed inside its transaction leaves its rollback journal behind; the
        // next connection that may write rolls it back before it reads, as the program's
        // next write does. Read-only readers cannot, so one reads first here.
        zemtest::RunStoreSql(store.StorePath(), "SELECT count(*) FROM keys;");
        const auto localServer = zem::GetRegistryString(kClsidKey + "\\LocalServer32");
        EXPECT_TRUE(localServer == copy || localServer == zemtest::kServerExe) << localServer.value_or("<none>");
        EXPECT_EQ(zem::GetRegistryString(kClsidKey + "\\ProgID"), zemtest::kProgId);
        EXPECT_EQ(zem::GetRegistryString(kClsidKey + "\\InprocHandler32"), "ole32.dll");
        EXPECT_EQ(zem::GetRegistryString(zemtest::kProgId + "\\CLSID"), clsid);
    }
}

}  // namespace
