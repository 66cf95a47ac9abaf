// Registrations run by several programs at once: whatever order they finish in, the end is
// one that some order of the whole runs gives, never a mix of two of them.

#include <memory>
#include <string>
#include <vector>

#include "tests/app/automation_testing.h"
#include "tests/support/files.h"

namespace {

using zemtest::AutomationTest;
using zemtest::ChildProcess;

// The program with args, held at a gate until its standard input ends, so that several
// are released together.
std::unique_ptr<ChildProcess> StartGated(const std::string& args) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "read gate; exec \"$0\" " + args, zemtest::kServerExe});
}

TEST_F(AutomationTest, TwoRegserversAndAnUnregserverReleasedTogetherEndAsSomeOrderOfThem) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<ChildProcess>> runs;
        runs.push_back(StartGated("/Regserver"));
        runs.push_back(StartGated("/Unregserver"));
        runs.push_back(StartGated("/Regserver"));
        for (auto& run : runs) {
            run->CloseInput();
        }
        for (auto& run : runs) {
            int exitCode = -1;
            ASSERT_TRUE(run->Wait(60000, &exitCode));
            EXPECT_EQ(exitCode, 0) << run->Errors();
        }
        // The unregistration last leaves nothing; any other order, both parts whole.
        const bool whole = ClassRegistered() && TypeLibraryRegistered();
        ASSERT_TRUE(whole || NothingRegistered())
            << "class " << ClassRegistered() << ", type library " << TypeLibraryRegistered() << ", activation file "
            << zemtest::FileExists(ActivationFile());
    }
}

}  // namespace
