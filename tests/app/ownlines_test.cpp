// Started without a runtime folder (XDG_RUNTIME_DIR unset, as in an ssh session), the
// programs write only their own lines to standard error: the toolkit would otherwise say
// which folder it takes instead, each time it has to make one.

#include <signal.h>

#include <sstream>

#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"

namespace {

using zemtest::ScopedEnv;
using zemtest::TempDir;

// Comes before the automation fixture, whose bus starts the servers with the environment
// as it is then. The temporary folder is a fresh one, so that the toolkit's own fallback
// folder does not exist yet.
struct NoRuntimeFolder {
    TempDir temp;
    ScopedEnv tempFolder{"TMPDIR", temp.Path().c_str()};
    ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", nullptr};
};

// The lines of text that do not begin with "program: ".
std::string ForeignLines(const std::string& text, const std::string& program) {
    std::istringstream lines(text);
    std::string foreign;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(program + ": ", 0) != 0) {
            foreign += line + "\n";
        }
    }
    return foreign;
}

class OwnLinesTest : public NoRuntimeFolder, public zemtest::AutomationTest {};

TEST_F(OwnLinesTest, TheServerAndTheStoreToolSayOnlyTheirOwnLines) {
    const zemtest::Finished registration = zemtest::RunToEnd({zemtest::kServerExe, "/Regserver"});
    EXPECT_EQ(registration.exitCode, 0);
    EXPECT_EQ(registration.errors, "");

    zemtest::ChildProcess headless({zemtest::kServerExe});
    ASSERT_TRUE(zemtest::WaitUntil([&] { return zemtest::IsListening(port); }));
    EXPECT_EQ(headless.SignalAndWait(SIGTERM), 0);
    EXPECT_NE(headless.Errors(), "");
    EXPECT_EQ(ForeignLines(headless.Errors(), "zemserver"), "");

    // A key that is there, and one that is not: the failure is the tool's own line.
    for (const char* key : {"HKEY_CLASSES_ROOT\\ZemServer.Application", "HKEY_CLASSES_ROOT\\NoSuchKey"}) {
        const zemtest::Finished query = zemtest::RunToEnd({ZEM_ZEMREG_EXE, "query", key});
        EXPECT_EQ(ForeignLines(query.errors, "zemreg"), "") << key;
    }
}

TEST_F(OwnLinesTest, AClientAndTheServerTheBusStartsForItSayNothing) {
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    zemtest::HeldObject held = Hold();
    ASSERT_NE(held.client, nullptr);
    held.client->CloseInput();
    int exitCode = -1;
    ASSERT_TRUE(held.client->Wait(10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(held.client->Errors(), "");
    // The bus writes what the servers it started wrote into its log, with its own lines.
    EXPECT_EQ(bus.Log().find("QStandardPaths"), std::string::npos) << bus.Log();
}

}  // namespace
