// What registration writes and removes, end to end, and that it follows the executable.

#include <signal.h>

#include <filesystem>

#include "framework/core/guid.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/procfs.h"
#include "tests/support/storedport.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"

namespace {

using zemtest::AutomationTest;
using zemtest::ChildProcess;

TEST_F(AutomationTest, RegserverWritesTheRegistrationAndEndsWithoutAWindowOrAMessage) {
    ChildProcess server({zemtest::kServerExe, "/Regserver"});
    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(ClassRegistered());
    EXPECT_TRUE(TypeLibraryRegistered());
    EXPECT_EQ(zemtest::StoredPort(), std::to_string(port));
    // Message boxes show as "zemserver: <text>" lines here: there are none.
    EXPECT_EQ(server.Errors().find("zemserver: "), std::string::npos) << server.Errors();
    // The activation file starts the program for a client.
    EXPECT_EQ(zemtest::ReadText(ActivationFile()),
              "[D-BUS Service]\nName=ZemServer.Application\nExec='" + zemtest::kServerExe + "' -Embedding\n");
}

TEST_F(AutomationTest, UnregserverRemovesItAllAndAPlainStartWritesItAgain) {
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    ASSERT_TRUE(ClassRegistered() && TypeLibraryRegistered());

    ASSERT_EQ(RunToEnd({"/Unregserver"}), 0);
    EXPECT_TRUE(NothingRegistered());
    EXPECT_EQ(zemtest::StoredPort(), std::to_string(port)) << "the port setting stays";

    auto server = StartRunning({});
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(ClassRegistered());
    EXPECT_TRUE(TypeLibraryRegistered());
    server->Signal(SIGTERM);
    EXPECT_TRUE(server->Wait());
}

TEST_F(AutomationTest, APlainStartOfACopyPointsTheRegistrationAtTheCopy) {
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    zemtest::TempDir elsewhere;
    // A folder name that the activation file must quote.
    const std::string folder = elsewhere.File("it's a \\copy");
    std::filesystem::create_directories(folder);
    const std::string copy = folder + "/zemserver";
    std::filesystem::copy_file(zemtest::kServerExe, copy);

    auto server = StartRunning({}, copy);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(ClassRegistered(copy));
    server->Signal(SIGTERM);
    ASSERT_TRUE(server->Wait());

    // A client now gets the copy.
    zemtest::HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    EXPECT_EQ(zemtest::ExecutableOf(held.serverPid), copy);
    held.client->CloseInput();
    EXPECT_TRUE(held.client->Wait());
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::ProcessEnded(held.serverPid); }));
}

}  // namespace
