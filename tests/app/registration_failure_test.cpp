// A registration that cannot be written whole: the previous one stays as it was, the
// program says so in one line and, for /Regserver and /Unregserver, ends with status 1; a
// plain start still opens its window.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "framework/core/guid.h"
#include "framework/sys/registry.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/storeholder.h"
#include "tests/support/storesnapshot.h"
#include "tests/support/tempdir.h"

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
        zemtest::RunOnStore(store.StorePath(), {"DROP TRIGGER IF EXISTS refuse_insert;"});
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

// Whether the store's folder shows a writer at work: its journal (or write-ahead log) is
// there, or the file itself changed since stamp.
bool StoreInUse(const std::string& store, const struct timespec& stamp) {
    struct stat st {};
    if (::stat((store + "-journal").c_str(), &st) == 0 || ::stat((store + "-wal").c_str(), &st) == 0) {
        return true;
    }
    return ::stat(store.c_str(), &st) == 0 &&
           (st.st_mtim.tv_sec != stamp.tv_sec || st.st_mtim.tv_nsec != stamp.tv_nsec);
}

// Killed at any moment while it writes, a registration leaves none of the class or all of
// it: never a class without its server.
TEST_F(RegistrationFailureTest, AKilledRegistrationLeavesNoneOrAllOfTheClass) {
    std::mt19937 random(std::random_device{}());
    // Kill moments spread over the time a registration of one transaction per value took.
    std::uniform_int_distribution<int> moment(0, 30000);
    const std::string clsid = zem::GuidToString(CLSID_ZemServer);
    for (int run = 0; run < 30; ++run) {
        ASSERT_EQ(zem::ApplyRegistryChanges(zem::RegistryChanges().DeleteTree(kClsidKey).DeleteTree(zemtest::kProgId)),
                  ERROR_SUCCESS);
        struct stat st {};
        ASSERT_EQ(::stat(store.StorePath().c_str(), &st), 0);
        ChildProcess server({zemtest::kServerExe, "/Regserver"});
        while (server.Running() && !StoreInUse(store.StorePath(), st.st_mtim)) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        server.Signal(SIGKILL);
        ASSERT_TRUE(server.Wait(30000));
        const bool none = !zem::RegistryKeyExists(kClsidKey) && !zem::RegistryKeyExists(zemtest::kProgId);
        const bool all = zem::GetRegistryString(kClsidKey) == zemtest::kProgId &&
                         zem::GetRegistryString(kClsidKey + "\\ProgID") == zemtest::kProgId &&
                         zem::GetRegistryString(kClsidKey + "\\InprocHandler32") == "ole32.dll" &&
                         zem::GetRegistryString(kClsidKey + "\\LocalServer32") == zemtest::kServerExe &&
                         zem::GetRegistryString(zemtest::kProgId) == zemtest::kProgId &&
                         zem::GetRegistryString(zemtest::kProgId + "\\CLSID") == clsid;
        EXPECT_TRUE(none || all) << "run " << run << " left part of the class";
    }
}

}  // namespace
