/*
 * Runs the built programs and checks what they leave behind. The fixture's constructor stores a
 * free port before its bus exists, so whatever is started later reads that port. Servers are
 * launched directly, either to their end or until they listen, while a client is launched to hold
 * an object and its server's process is looked up through the bus. The registration checks compare
 * store entries and files under the bus's folders with the same three keys, built once from the
 * program's own identifiers.
 */
#include "tests/app/automation_testing.h"

#include <unistd.h>

#include <cctype>
#include <climits>

#include "framework/core/guid.h"
#include "framework/sys/registrystrings.h"
#include "res/guids.h"
#include "tests/support/loopback.h"
#include "tests/support/storedport.h"
#include "tests/support/waituntil.h"

namespace zemtest {

std::string ExecutableOf(int pid) {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // process that has gone gives -1 and hence an empty string.
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string NameOfCommandLine(const std::vector<std::string>& args) {
    std::string name;
    for (const std::string& arg : args) {
        // The separator depends on the name so far, not on the argument's position: {"/Regserver",
        // "-x"} gives "SlashRegserver_Dashx", and a first argument that leaves nothing adds no
        // leading "_".
        name += name.empty() ? "" : "_";
        for (const char c : arg) {
            if (c == '/') {
                name += "Slash";
            } else if (c == '-') {
                // Characters other than letters, digits, "/" and "-" are dropped, since a test
                // name may not hold them; two command lines that differ only in those get the same
                // name.
                name += "Dash";
            } else if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            }
        }
    }
    return name.empty() ? "NoArguments" : name;
}

namespace {

int StoreFreePort() {
    const int port = FreePort();
    StorePort(port);
    return port;
}

const std::string kClsidKey = "CLSID\\" + zem::GuidToString(CLSID_ZemServer);
const std::string kLibIdKey = "TypeLib\\" + zem::GuidToString(LIBID_ZemServer);
const std::string kInterfaceKey = "Interface\\" + zem::GuidToString(IID_IZemServer);

}  // namespace

// Members are initialised in the order of their declaration, so the port is written after the
// store has been redirected and before the bus starts.
AutomationTest::AutomationTest() : port(StoreFreePort()) {}

void AutomationTest::TearDown() {
    const std::string log = bus.Log();
    for (const char* report : {"Sanitizer", "runtime error:"}) {
        EXPECT_EQ(log.find(report), std::string::npos) << log;
    }
}

int AutomationTest::RunToEnd(const std::vector<std::string>& args, const std::string& program, int timeoutMs) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return zemtest::RunToEnd(argv, timeoutMs).exitCode;
}

std::unique_ptr<ChildProcess> AutomationTest::StartRunning(const std::vector<std::string>& args,
                                                           const std::string& program) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto server = std::make_unique<ChildProcess>(argv);
    // A server that ends early stops the wait at once instead of using up its time. The second
    // look at Running() is needed because the wait also succeeds for a server that has ended.
    if (!WaitUntil([&] { return IsListening(port) || !server->Running(); }) || !server->Running()) {
        return nullptr;
    }
    return server;
}

HeldObject AutomationTest::Hold() {
    HeldObject held;
    held.client = std::make_unique<ChildProcess>(std::vector<std::string>{kClientExe});
    const std::string line = held.client->FirstOutputLine();
    // The client's first line is the object's path, a blank, then the server's unique name: "/a/b
    // :1.7" gives "/a/b" and ":1.7". A line without a blank, an empty one included, fails the test
    // and leaves client null, which callers check before using the rest.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        ADD_FAILURE() << "zemclient holds nothing: " << held.client->Errors() << "\n" << bus.Log();
        held.client.reset();
        return held;
    }
    held.path = line.substr(0, blank);
    held.server = line.substr(blank + 1);
    held.serverPid = probe.PidOf(held.server);
    return held;
}

bool AutomationTest::ClassRegistered(const std::string& server) const {
    const std::string clsid = zem::GuidToString(CLSID_ZemServer);
    return zem::GetRegistryString(kProgId) == kProgId && zem::GetRegistryString(kProgId + "\\CLSID") == clsid &&
           zem::GetRegistryString(kClsidKey) == kProgId && zem::GetRegistryString(kClsidKey + "\\ProgID") == kProgId &&
           zem::GetRegistryString(kClsidKey + "\\InprocHandler32") == "ole32.dll" &&
           zem::GetRegistryString(kClsidKey + "\\LocalServer32") == server &&
           ReadText(ActivationFile()).find("\nName=ZemServer.Application\nExec=") != std::string::npos;
}

bool AutomationTest::TypeLibraryRegistered() const {
    // The type library entry must hold the path of the installed interface file, and that file
    // must in turn declare the interface, so an entry pointing at a missing or foreign file does
    // not pass.
    return zem::GetRegistryString(kLibIdKey + "\\1.0") == "ZemServer" &&
           zem::GetRegistryString(kLibIdKey + "\\1.0\\0\\dbus") == InstalledInterface() &&
           zem::GetRegistryString(kInterfaceKey) == "IZemServer" &&
           zem::GetRegistryString(kInterfaceKey + "\\TypeLib") == zem::GuidToString(LIBID_ZemServer) &&
           ReadText(InstalledInterface()).find("<interface name=\"ZemServer.IZemServer\">") != std::string::npos;
}

// Stricter than the negation of the two checks above: after a partial removal they are false as
// well, but here a single leftover key or file is enough to fail.
bool AutomationTest::NothingRegistered() const {
    return !zem::RegistryKeyExists(kProgId) && !zem::RegistryKeyExists(kClsidKey) &&
           !zem::RegistryKeyExists(kLibIdKey) && !zem::RegistryKeyExists(kInterfaceKey) &&
           !FileExists(ActivationFile()) && !FileExists(InstalledInterface());
}

}  // namespace zemtest
