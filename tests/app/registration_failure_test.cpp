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

// Replaces the file at path by a folder or a FIFO.
void PutInPlace(const std::string& path, bool fifo) {
    std::filesystem::remove(path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0) << path;
}

bool IsFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST_F(RegistrationFailureTest, APlainStartSaysSoAndStillOpensItsWindow) {
    const struct {
        const char* name;
        std::function<std::string()> breakIt;  // the program to run
    } cases[] = {
        {"a program path with a line break", [this] { return CopyWithALineBreak(); }},
        {"a folder where the activation file goes",
         [this] {
             PutInPlace(ActivationFile(), false);
             return zemtest::kServerExe;
         }},
        {"a FIFO where the interface document goes",
         [this] {
             PutInPlace(InstalledInterface(), true);
             return zemtest::kServerExe;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = StartRunning({}, c.breakIt());
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(LinesStartingWith(server->Errors(), kRegistrationFailed), 1) << server->Errors();
        EXPECT_EQ(server->SignalAndWait(SIGTERM), 0);
        std::filesystem::remove_all(ActivationFile());
        std::filesystem::remove_all(InstalledInterface());
    }
}

// A folder or a FIFO where one of the registration's files goes: refused without waiting
// on it, with the failure line and status 1, and the store, the other file and what is in
// the way left as they were.
TEST_F(RegistrationFailureTest, SomethingThatIsNoFileWhereARegistrationFileGoesIsRefusedAndChangesNothing) {
    const struct {
        const char* command;
        bool activationFile;  // else the interface document
        bool fifo;            // else a folder
    } cases[] = {
        {"/Regserver", true, false},    {"/Regserver", true, true},    {"/Regserver", false, false},
        {"/Regserver", false, true},    {"/Unregserver", true, false}, {"/Unregserver", true, true},
        {"/Unregserver", false, false}, {"/Unregserver", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.activationFile ? " activation file" : " interface document") +
                     (c.fifo ? " FIFO" : " folder"));
        ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
        const std::string odd = c.activationFile ? ActivationFile() : InstalledInterface();
        const std::string other = c.activationFile ? InstalledInterface() : ActivationFile();
        PutInPlace(odd, c.fifo);
        const auto before = zemtest::StoreSnapshot();
        const std::string otherText = zemtest::ReadText(other);

        const zemtest::Finished run = zemtest::RunToEnd({zemtest::kServerExe, c.command});
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        const bool registering = std::string(c.command) == "/Regserver";
        EXPECT_EQ(LinesStartingWith(run.errors, registering ? kRegistrationFailed : kUnregistrationFailed), 1)
            << run.errors;
        EXPECT_EQ(zemtest::StoreSnapshot(), before);
        EXPECT_EQ(zemtest::ReadText(other), otherText);
        EXPECT_TRUE(c.fifo ? IsFifo(odd) : std::filesystem::is_directory(odd));
        std::filesystem::remove_all(odd);
    }
}

// The class is written before its type library: when the library's part cannot be written
// (its folder is a regular file), the class is put back as it was, also when a copy of the
// program would have pointed it at itself, and also when there was none.
TEST_F(RegistrationFailureTest, ATypeLibraryThatCannotBeWrittenPutsTheClassBack) {
    const std::string copy = scratch.File("copy/zemserver");
    std::filesystem::create_directories(scratch.File("copy"));
    std::filesystem::copy_file(zemtest::kServerExe, copy);
    const std::string interfaces = bus.DataHome() + "/dbus-1/interfaces";
    for (const bool registeredBefore : {true, false}) {
        SCOPED_TRACE(registeredBefore ? "registered before" : "nothing registered before");
        std::filesystem::remove_all(interfaces);
        ASSERT_EQ(RunToEnd({registeredBefore ? "/Regserver" : "/Unregserver"}), 0);
        ASSERT_EQ(ClassRegistered(), registeredBefore);
        const auto before = zemtest::StoreSnapshot();
        const std::string activation = zemtest::ReadText(ActivationFile());
        std::filesystem::remove_all(interfaces);
        std::ofstream(interfaces) << "not a folder";

        const zemtest::Finished run = zemtest::RunToEnd({copy, "/Regserver"});
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_EQ(LinesStartingWith(run.errors, kRegistrationFailed), 1) << run.errors;
        EXPECT_EQ(zemtest::StoreSnapshot(), before);
        EXPECT_EQ(zemtest::ReadText(ActivationFile()), activation);
        EXPECT_EQ(zemtest::FileExists(ActivationFile()), registeredBefore);
    }
}

TEST_F(RegistrationFailureTest, AnUnregistrationWhoseTypeLibraryCannotGoPutsTheClassBack) {
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    zemtest::RefuseStoreDeletes(store.StorePath(), "OLD.path LIKE 'TypeLib%'");
    const auto before = zemtest::StoreSnapshot();
    const std::string activation = zemtest::ReadText(ActivationFile());
    const zemtest::Finished run = zemtest::RunToEnd({zemtest::kServerExe, "/Unregserver"});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_EQ(LinesStartingWith(run.errors, kUnregistrationFailed), 1) << run.errors;
    EXPECT_EQ(zemtest::StoreSnapshot(), before);
    EXPECT_EQ(zemtest::ReadText(ActivationFile()), activation);
    EXPECT_TRUE(ClassRegistered());
    EXPECT_TRUE(TypeLibraryRegistered());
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
