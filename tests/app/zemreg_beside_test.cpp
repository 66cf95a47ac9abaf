// zemreg beside a running program: the port it stores is the one the program listens on
// at its next start, and the running program goes on undisturbed.

#include <signal.h>

#include "tests/app/automation_testing.h"
#include "tests/support/loopback.h"
#include "tests/support/waituntil.h"

namespace {

using zemtest::AutomationTest;
using zemtest::ChildProcess;

TEST_F(AutomationTest, APortSetWithZemregIsTakenUpAtTheNextStart) {
    auto server = StartRunning({});
    ASSERT_NE(server, nullptr);
    const int newPort = zemtest::FreePort();
    ChildProcess zemreg({ZEM_ZEMREG_EXE, "add", "ZEMSERVER", "/v", "PORT_ID", "/d", std::to_string(newPort), "/f"});
    int status = -1;
    ASSERT_TRUE(zemreg.Wait(30000, &status));
    EXPECT_EQ(status, 0) << zemreg.Errors();
    EXPECT_TRUE(zemtest::IsListening(port)) << "the running server keeps its port";

    server->Signal(SIGTERM);
    ASSERT_TRUE(server->Wait(30000));
    ChildProcess restarted({zemtest::kServerExe});
    EXPECT_TRUE(zemtest::WaitUntil([&] { return zemtest::IsListening(newPort); }, 30000)) << restarted.Errors();
    restarted.Signal(SIGTERM);
    EXPECT_TRUE(restarted.Wait(30000));
}

}  // namespace
