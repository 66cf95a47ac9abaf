// What registering an automation class writes (and unregistering removes): the store's
// entries and the bus's activation file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "framework/core/executable.h"
#include "framework/core/guid.h"
#include "framework/ole/activationfile.h"
#include "framework/ole/oleobjectfactory.h"
#include "framework/ole/oleregistration.h"
#include "framework/sys/registrystrings.h"
#include "tests/framework/ole/ole_testing.h"
#include "tests/support/busclient.h"
#include "tests/support/childprocess.h"
#include "tests/support/files.h"
#include "tests/support/privatebus.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storeholder.h"
#include "tests/support/storelockwait.h"
#include "tests/support/storesnapshot.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"

namespace {

using zem::GetRegistryString;
using zem::RegistryKeyExists;
using zem::SetRegistryString;
using zemtest::FileExists;
using zemtest::ReadText;

// Checks that registering a class writes its store entries and its D-Bus activation file, that
// unregistering removes them, and that a change which fails leaves both as they were. The fixture
// redirects the store and XDG_DATA_HOME, so nothing outside the test is written. Some tests go
// through UpdateRegistryAll, which registers the running executable; others call
// RegisterServerClass with a path of their choice. The last test has a private bus start scripts
// from the files written.
const char* const kProgId = "ZemTest.Thing";

// The order of the members matters: dataHome is built from data, and clsidKey from clsid.
// Destruction runs backwards, so the variable is restored before its folder goes.
class RegistrationTest : public ::testing::Test {
protected:
    zemtest::ScopedRegistry store;
    zemtest::TempDir data;
    zemtest::ScopedEnv dataHome{"XDG_DATA_HOME", data.Path().c_str()};
    // UpdateRegistryAll takes no factory as an argument, so this one has to exist before a test
    // calls it.
    COleObjectFactory factory{zemtest::CLSID_TestThing, &zemtest::CTestThing::classCTestThing, TRUE, kProgId};

    const std::string clsid = zem::GuidToString(zemtest::CLSID_TestThing);
    const std::string clsidKey = "CLSID\\" + clsid;
    std::string ActivationFile() const { return data.File("dbus-1/services/ZemTest.Thing.service"); }
};

TEST_F(RegistrationTest, WritesTheClassEntriesAndTheActivationFile) {
    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(TRUE));
    const std::string self = zem::ExecutablePath();
    ASSERT_FALSE(self.empty());
    // Keys with the default value expected in each. The program id leads to the CLSID and the
    // CLSID back to the program id, so either can be looked up from the other.
    const struct {
        std::string key;
        std::string value;
    } entries[] = {
        {kProgId, kProgId},
        {std::string(kProgId) + "\\CLSID", clsid},
        {clsidKey, kProgId},
        {clsidKey + "\\ProgID", kProgId},
        {clsidKey + "\\InprocHandler32", "ole32.dll"},
        {clsidKey + "\\LocalServer32", self},
    };
    for (const auto& entry : entries) {
        EXPECT_EQ(GetRegistryString(entry.key), entry.value) << entry.key;
    }
    // The path stands in single quotes so that the bus reads it as one word, and the switch
    // follows outside them.
    EXPECT_EQ(ReadText(ActivationFile()), "[D-BUS Service]\nName=ZemTest.Thing\nExec='" + self + "' -Embedding\n");
    struct stat st {};
    ASSERT_EQ(::stat(ActivationFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may write, everyone
    // may read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The default values of the two top keys are names and are kept if already there. ProgID and
// LocalServer32 say what to start, so stale values give way to the program being registered.
TEST_F(RegistrationTest, KeepsTheNamesOfKeysThatExistAndRewritesTheRest) {
    ASSERT_TRUE(SetRegistryString(kProgId, "", "Someone's name"));
    ASSERT_TRUE(SetRegistryString(clsidKey, "", "Another name"));
    ASSERT_TRUE(SetRegistryString(clsidKey + "\\LocalServer32", "", "/old/copy/zemserver"));
    ASSERT_TRUE(SetRegistryString(clsidKey + "\\ProgID", "", "Old.Name"));
    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(TRUE));
    EXPECT_EQ(GetRegistryString(kProgId), "Someone's name");
    EXPECT_EQ(GetRegistryString(clsidKey), "Another name");
    EXPECT_EQ(GetRegistryString(clsidKey + "\\LocalServer32"), zem::ExecutablePath());
    EXPECT_EQ(GetRegistryString(clsidKey + "\\ProgID"), kProgId);
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassAndNothingElse) {
    // The neighbours put at risk: an unrelated key, another class under the shared CLSID key, and
    // a program id that begins like the removed one.
    ASSERT_TRUE(SetRegistryString("ZEMSERVER", "PORT_ID", "9000"));
    ASSERT_TRUE(SetRegistryString("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "Other.Class"));
    ASSERT_TRUE(SetRegistryString("ZemTest.Other", "", "ZemTest.Other"));
    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(TRUE));
    ASSERT_TRUE(FileExists(ActivationFile()));

    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(FALSE));
    for (const std::string& key : {std::string(kProgId), std::string(kProgId) + "\\CLSID", clsidKey,
                                   clsidKey + "\\ProgID", clsidKey + "\\LocalServer32"}) {
        EXPECT_FALSE(RegistryKeyExists(key)) << key;
    }
    EXPECT_FALSE(FileExists(ActivationFile()));
    EXPECT_EQ(GetRegistryString("ZEMSERVER", "PORT_ID"), "9000");
    EXPECT_EQ(GetRegistryString("CLSID\\{00000000-1111-2222-3333-444444444444}"), "Other.Class");
    EXPECT_EQ(GetRegistryString("ZemTest.Other"), "ZemTest.Other");
    // Unregistering what is not there is no failure.
    EXPECT_TRUE(COleObjectFactory::UpdateRegistryAll(FALSE));
}

// A registration or unregistration that cannot be done whole leaves the one before it as
// it was: the store's entries and the activation file alike.
TEST_F(RegistrationTest, AFailedChangeLeavesThePreviousRegistrationAsItWas) {
    // The failures strike in different places: the path itself, the folder for the activation
    // file, and a write or a removal within the store. Whatever was done before the failure has to
    // be undone.
    const struct {
        const char* name;
        bool registering;
        std::string serverPath;
        std::function<void()> breakIt;
    } cases[] = {
        {"a server path with a line break", true, "/new/zem\nserver", [] {}},
        {"a data folder that is a regular file", true, "/new/zemserver",
         [this] {
             // With a regular file in place of the data folder, no folder can be made beneath it
             // and the activation file cannot be written.
             std::ofstream(data.File("plain")) << "not a folder";
             ::setenv("XDG_DATA_HOME", data.File("plain").c_str(), 1);
         }},
        {"a store that refuses the server's path", true, "/new/zemserver",
         [this] { zemtest::RefuseStoreInserts(store.StorePath(), "NEW.path LIKE '%LocalServer32'"); }},
        {"a store that refuses removing the server's path", false, "",
         [this] { zemtest::RefuseStoreDeletes(store.StorePath(), "OLD.path LIKE '%LocalServer32'"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
        // Starts each round from the same good registration, made with a working data folder and
        // no trigger in the store.
        ASSERT_TRUE(zem::RegisterServerClass(zemtest::CLSID_TestThing, kProgId, "/old/zemserver"));
        const auto before = zemtest::StoreSnapshot();
        const std::string activation = ReadText(ActivationFile());
        // Breaks things only after the snapshot, so that the comparison covers just the failed
        // change.
        c.breakIt();
        EXPECT_FALSE(c.registering ? zem::RegisterServerClass(zemtest::CLSID_TestThing, kProgId, c.serverPath)
                                   : zem::UnregisterServerClass(zemtest::CLSID_TestThing, kProgId));
        EXPECT_EQ(zemtest::StoreSnapshot(), before);
        ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
        EXPECT_EQ(ReadText(ActivationFile()), activation);
        // The rounds share one store, so a trigger left behind would make the next round's
        // registration fail. IF EXISTS covers the rounds that made none.
        zemtest::RunOnStore(store.StorePath(),
                            {"DROP TRIGGER IF EXISTS refuse_insert; DROP TRIGGER IF EXISTS refuse_delete;"});
    }
}

// A registration waits for one running in another process; one that cannot have the store
// to itself within the wait changes nothing, and the next one, once the other is done, does.
TEST_F(RegistrationTest, ARecordThatCannotHoldTheStoreChangesNothing) {
    ASSERT_TRUE(zem::RegisterServerClass(zemtest::CLSID_TestThing, kProgId, "/old/zemserver"));
    const auto before = zemtest::StoreSnapshot();
    const std::string activation = ReadText(ActivationFile());
    // Shortens the wait for the lock, so that the failing attempts give up soon.
    const zemtest::ScopedStoreLockWait wait(std::chrono::milliseconds(200));
    // Another process takes the store's lock file through flock, says so, and then keeps it for as
    // long as cat waits for input.
    zemtest::ChildProcess holder(
        {zemtest::FindProgram("flock"), store.StorePath() + ".lock", "-c", "echo held; exec cat"});
    // The line is printed only once the lock is held; going on sooner could let the registration
    // win it.
    ASSERT_EQ(holder.FirstOutputLine(), "held");
    {
        // This record cannot get the store while the other process has it, and both changes made
        // under it must fail.
        zem::RegistrationRecord record;
        EXPECT_FALSE(zem::RegisterServerClass(zemtest::CLSID_TestThing, kProgId, "/new/zemserver"));
        EXPECT_FALSE(zem::UnregisterServerClass(zemtest::CLSID_TestThing, kProgId));
    }
    EXPECT_EQ(zemtest::StoreSnapshot(), before);
    EXPECT_EQ(ReadText(ActivationFile()), activation);

    // The end of its input ends cat, and the lock goes with the process.
    holder.CloseInput();
    ASSERT_TRUE(holder.Wait());
    // A record that does hold the store lets a registration inside it go through, without the two
    // waiting for each other.
    zem::RegistrationRecord record;
    EXPECT_TRUE(zem::RegisterServerClass(zemtest::CLSID_TestThing, kProgId, "/new/zemserver"));
    EXPECT_EQ(GetRegistryString(clsidKey + "\\LocalServer32"), "/new/zemserver");
}

TEST_F(RegistrationTest, AProgIdThatNamesNoClassIsNeitherRegisteredNorUnregistered) {
    ASSERT_TRUE(SetRegistryString("ZEMSERVER", "PORT_ID", "9000"));
    // A valid id has at least two parts separated by dots. No part may be empty or begin with a
    // digit, and separators, spaces and hyphens are refused, which keeps an id from reaching into
    // another key or folder.
    for (const char* progId : {"", "Single", "Zem..Thing", "Zem.Thing.", ".Zem.Thing", "1Zem.Thing", "Zem.2Thing",
                               "Zem.Thi\\ng", "Zem.Thi/ng", "Zem.Thing ", "ZEMSERVER\\..\\x", "Zem.Thi-ng"}) {
        EXPECT_FALSE(zem::IsValidProgId(progId)) << progId;
        EXPECT_FALSE(zem::RegisterServerClass(zemtest::CLSID_TestThing, progId, "/bin/true")) << progId;
        EXPECT_FALSE(zem::UnregisterServerClass(zemtest::CLSID_TestThing, progId)) << progId;
    }
    EXPECT_EQ(GetRegistryString("ZEMSERVER", "PORT_ID"), "9000");
    // Not even the folder is made for a refused id.
    EXPECT_FALSE(FileExists(data.File("dbus-1")));
    for (const char* progId : {"Zem.Thing", "Zem_1.Thing_2.V3", "a.b"}) {
        EXPECT_TRUE(zem::IsValidProgId(progId)) << progId;
    }
    // Well formed but too long: 200 + 1 + 60 = 261 characters, while a bus name may have at most
    // 255.
    EXPECT_FALSE(zem::IsValidProgId(std::string(200, 'a') + "." + std::string(60, 'b')));
}

TEST_F(RegistrationTest, AServerPathTheActivationFileCannotHoldIsRefused) {
    // The path with a zero byte is given its length, 8 + 1 + 6 = 15, because the string would
    // otherwise end at that byte and be a valid path.
    for (const std::string& path : {std::string("/opt/zem\nserver"), std::string("/opt/zem\rserver"),
                                    std::string("/opt/zem\0server", 15), std::string("/opt/zem\xFFserver"),
                                    // Byte sequences shaped like UTF-8 that the bus still refuses: an overlong form, a
                                    // surrogate, and a code point past U+10FFFF.
                                    std::string("/opt/zem\xC0\x80server"), std::string("/opt/zem\xED\xA0\x80server"),
                                    std::string("/opt/zem\xF4\x90\x80\x80server"), std::string()}) {
        // An empty text is how the refusal shows; the registration must then fail and leave no
        // file.
        EXPECT_EQ(zem::ActivationFileText(kProgId, path), "");
        EXPECT_FALSE(zem::RegisterServerClass(zemtest::CLSID_TestThing, kProgId, path));
        EXPECT_FALSE(FileExists(ActivationFile()));
    }
}

// The bus itself reads the activation file: each of these folders must reach the program
// as its own path, with the one switch.
TEST(ActivationFileTest, TheBusStartsTheServerAtAnyPath) {
    zemtest::ScopedRegistry store;
    zemtest::TempDir programs;
    const std::string marker = programs.File("started");
    // Set before the bus is made, as the programs it starts find the marker file through the
    // environment they inherit.
    zemtest::ScopedEnv markerEnv("ZEMTEST_MARKER", marker.c_str());
    zemtest::PrivateBus bus;
    zemtest::BusClient client;
    int serial = 0;
    // Folder names with characters that mean something to the quoting, to a shell or to the file's
    // own syntax, and one with letters outside ASCII.
    for (const std::string folder : {"plain", "with space", "it's", "back\\slash", "$HOME and %s and `x`", "tab\there",
                                     "\"quoted\"", "semi;colon=#hash", "ünïcode"}) {
        SCOPED_TRACE(folder);
        // A name of its own each time: the bus waits for a started program to take its name
        // (these never do) and would hand a second request for it to the first start.
        const std::string progId = "ZemTest.Thing" + std::to_string(++serial);
        const std::string dir = programs.File(folder);
        std::filesystem::create_directories(dir);
        const std::string program = dir + "/server";
        {
            // The inner block closes the script before it is started; Linux refuses to run a file
            // that is still open for writing.
            std::ofstream script(program);
            // Writes the script's own path and its arguments, each followed by a bar. A path split
            // at a space would show as an extra piece.
            script << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"$ZEMTEST_MARKER\"\n";
        }
        ::chmod(program.c_str(), 0755);
        // Clears what the previous folder's script wrote, which must not be taken for this one's.
        std::filesystem::remove(marker);
        ASSERT_TRUE(zem::RegisterServerClass(zemtest::CLSID_TestThing, progId, program));
        // The reply is ignored: the script ends without taking the name, so the start is never
        // reported as a success. What counts is the marker.
        client.Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
                    {progId, std::uint32_t{0}}, 200);
        // The script runs in a process of its own, so its output is waited for. For the folder
        // "plain" it is the path ending in plain/server, a bar, -Embedding and a bar.
        EXPECT_TRUE(zemtest::WaitUntil([&] { return ReadText(marker) == program + "|-Embedding|"; }))
            << ReadText(marker) << "\n"
            << bus.Log();
    }
}

}  // namespace
