// A program whose package installed its activation file in a system data folder writes no
// copy of that file into the user's folder at registration, and takes away a copy left
// from before; the store's entries are written as always. A system file that starts
// another program does not count.

#include <filesystem>
#include <fstream>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/app/automation_testing.h"
#include "tests/support/files.h"
#include "tests/support/tempdir.h"

namespace {

using zemtest::ScopedEnv;
using zemtest::TempDir;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct SystemFileCase {
    const char* name;
    // The system file's Exec line for the server at the given path.
    std::string (*exec)(const std::string& server);
    bool userCopy;
};

void PrintTo(const SystemFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemActivationTest : public zemtest::AutomationTest, public ::testing::WithParamInterface<SystemFileCase> {
protected:
    SystemActivationTest() {
        const std::string services = m_system.Path() + "/dbus-1/services";
        std::filesystem::create_directories(services);
        WriteText(services + "/ZemServer.Application.service",
                  "[D-BUS Service]\nName=ZemServer.Application\nExec=" + GetParam().exec(zemtest::kServerExe) + "\n");
    }

    TempDir m_system;
    TempDir m_unused;
    // The first folder has no activation file: the next one's counts.
    const std::string m_folders = m_unused.Path() + ":relative/ignored:" + m_system.Path();
    ScopedEnv m_dataDirs{"XDG_DATA_DIRS", m_folders.c_str()};
};

TEST_P(SystemActivationTest, RegistrationCopiesTheActivationFileOnlyWhereTheSystemFileStartsNoneOrAnother) {
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    EXPECT_EQ(zemtest::FileExists(ActivationFile()), GetParam().userCopy);
    // A copy of the user's own from before is taken away (or written again).
    WriteText(ActivationFile(),
              "[D-BUS Service]\nName=ZemServer.Application\nExec='" + zemtest::kServerExe + "' -Embedding\n");
    ASSERT_EQ(RunToEnd({"/Regserver"}), 0);
    EXPECT_EQ(zemtest::FileExists(ActivationFile()), GetParam().userCopy);
    // The store's class and type-library entries are written either way.
    EXPECT_TRUE(TypeLibraryRegistered());
    EXPECT_EQ(zem::GetRegistryString("CLSID\\" + zem::GuidToString(CLSID_ZemServer) + "\\LocalServer32"),
              zemtest::kServerExe);
    EXPECT_EQ(ClassRegistered(), GetParam().userCopy);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SystemActivationTest,
    ::testing::Values(
        SystemFileCase{"PackagesPlainPath", [](const std::string& server) { return server + " -Embedding"; }, false},
        SystemFileCase{"RegistrationsQuotedPath",
                       [](const std::string& server) { return "'" + server + "' -Embedding"; }, false},
        SystemFileCase{"AnotherProgram",
                       [](const std::string&) { return std::string("/usr/bin/zemserver -Embedding"); }, true},
        SystemFileCase{"ThisProgramWithoutTheSwitch", [](const std::string& server) { return server; }, true}),
    [](const ::testing::TestParamInfo<SystemFileCase>& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
