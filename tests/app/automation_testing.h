#pragma once
// Shared by the end-to-end automation tests: the built zemserver and zemclient run as a user
// would run them, against a store, a data folder and a session bus of the test's own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/busclient.h"
#include "tests/support/childprocess.h"
#include "tests/support/files.h"
#include "tests/support/privatebus.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"

namespace zemtest {

inline const std::string kServerExe = ZEM_SERVER_EXE;
inline const std::string kClientExe = ZEM_CLIENT_EXE;
inline const std::string kProgId = "ZemServer.Application";
inline const std::string kFactoryPath = "/ZemServer/Application";

// One zemclient holding an object.
struct HeldObject {
    std::unique_ptr<ChildProcess> client;
    std::string path;
    std::string server;  // the unique name of the instance that serves it
    int serverPid = -1;
};

class AutomationTest : public ::testing::Test {
protected:
    // The store, the windowless desktop and the port come before the bus, whose started
    // programs inherit the environment as it is then.
    ScopedRegistry store;
    ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
    ScopedEnv display{"DISPLAY", nullptr};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv failures{"ZEMSERVER_FAIL_INIT", nullptr};
    const int port;
    PrivateBus bus;
    BusClient probe;

    AutomationTest();
    // The instances the bus started write to its log: a sanitizer's report there fails the
    // test.
    void TearDown() override;

    // Runs zemserver with args (from program, default the built one) until it ends on its
    // own; its exit code, or -1 when it did not end within timeoutMs.
    static int RunToEnd(const std::vector<std::string>& args, const std::string& program = kServerExe,
                        int timeoutMs = 30000);
    // Starts zemserver with args and waits until its server listens; nullptr when it did not.
    std::unique_ptr<ChildProcess> StartRunning(const std::vector<std::string>& args,
                                               const std::string& program = kServerExe);

    // Starts a zemclient and waits until it holds an object; the client is null when none
    // was created.
    HeldObject Hold();

    // Whether everything the class's registration writes is there: the store's entries
    // (with LocalServer32 pointing at server) and an activation file for the name.
    bool ClassRegistered(const std::string& server = kServerExe) const;
    bool TypeLibraryRegistered() const;
    // Whether none of it is there.
    bool NothingRegistered() const;

    std::string ActivationFile() const { return bus.ServicesFolder() + "/ZemServer.Application.service"; }
    std::string InstalledInterface() const { return bus.DataHome() + "/dbus-1/interfaces/ZemServer.IZemServer.xml"; }
};

// The program file a process runs.
std::string ExecutableOf(int pid);

// A test name for a command line: "/" reads "Slash", "-" reads "Dash", arguments are joined
// by "_"; "NoArguments" for none.
std::string NameOfCommandLine(const std::vector<std::string>& args);

}  // namespace zemtest
