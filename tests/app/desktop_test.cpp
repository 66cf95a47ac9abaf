// The built program on an X desktop of its own (a private Xvfb), started as a new user
// would start it: without a session bus, and under a window manager.

#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/procfs.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/tempdir.h"
#include "tests/support/waituntil.h"
#include "tests/support/xserver.h"

namespace zemtest {
namespace {

constexpr char kXprop[] = "/usr/bin/xprop";
constexpr char kXdotool[] = "/usr/bin/xdotool";

// The order of the members matters: the folders and the X server come before the variables that
// take their paths and display name, and those are set before a test starts the program, which
// inherits them.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (x.Display().empty()) {
            GTEST_SKIP() << "no Xvfb to run a desktop on";
        }
        ASSERT_TRUE(StorePort(port));
    }

    // Starts the program, waits until it serves, closes it as a session's end would and
    // expects it to end cleanly.
    void RunAndClose(const std::function<void(ChildProcess&)>& whileRunning = {}) {
        ChildProcess server({ZEM_SERVER_EXE});
        ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 30000)) << server.Errors();
        // A failed ASSERT inside the callback returns only from the callback, so the program is
        // still sent SIGTERM and waited for below.
        if (whileRunning) {
            whileRunning(server);
        }
        EXPECT_EQ(server.SignalAndWait(SIGTERM), 0) << server.Errors();
        // Kept in the fixture because the ChildProcess is gone once this returns.
        errors = server.Errors();
    }

    ScopedRegistry store;
    TempDir home;
    TempDir runtime;
    XServer x;
    ScopedEnv display{"DISPLAY", x.Display().c_str()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv platform{"QT_QPA_PLATFORM", nullptr};
    // A new user's X session without a bus: nothing to connect to, nowhere to find one.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv homeFolder{"HOME", home.Path().c_str()};
    ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
    ScopedEnv dataHome{"XDG_DATA_HOME", store.Dir().Path().c_str()};
    const int port = FreePort();
    std::string errors;
};

TEST_F(DesktopTest, NothingThePlainStartStartedRunsOnAfterIt) {
    // Makes this process the new parent of orphaned descendants. Without it, something the program
    // started and left behind would pass to init and never show among the children listed below.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    RunAndClose();
    EXPECT_EQ(errors, "");

    std::vector<ProcessEntry> left;
    for (const ProcessEntry& child : ChildrenOfThisProcess()) {
        // The X server is a child of this test too and is meant to run on.
        if (child.pid != x.ServerPid()) {
            left.push_back(child);
        }
    }
    for (const ProcessEntry& child : left) {
        ADD_FAILURE() << "still running after the program ended: " << child.pid << " " << child.commandLine;
        ::kill(child.pid, SIGTERM);
    }
}

// The X windows a window manager manages, by their ids.
std::vector<std::string> ManagedWindows(const XServer& x) {
    std::vector<std::string> ids;
    const std::string list = x.Run({kXprop, "-root", "_NET_CLIENT_LIST"});
    // Each id runs from "0x" to the next comma, blank or newline, or to the end of the text: "#
    // 0x1400003, 0x1600007" gives both ids. Searching on from at + 2 steps past the prefix just
    // found; a reply without ids gives an empty list.
    for (std::size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2)) {
        ids.push_back(list.substr(at, list.find_first_of(", \n", at) - at));
    }
    return ids;
}

TEST_F(DesktopTest, AWindowManagerOffersNoMaximisingOrResizing) {
    if (!x.StartWindowManager(home.Path())) {
        GTEST_SKIP() << "no openbox or xprop";
    }
    ASSERT_TRUE(x.WaitForWindowManager()) << "openbox did not take the display: " << x.WindowManagerErrors();
    RunAndClose([&](ChildProcess& server) {
        std::string window;
        // The list is fetched anew on each try, as the window may come under management only after
        // the port already answers.
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const std::string& id : ManagedWindows(x)) {
                    // xprop prints the title in quotes, so including both of them matches the
                    // whole title: "My Server" would not be taken for it.
                    if (x.Run({kXprop, "-id", id, "WM_NAME"}).find("\"Server\"") != std::string::npos) {
                        window = id;
                        return true;
                    }
                }
                return false;
            },
            30000))
            << "the program said: " << server.Errors() << "\nopenbox said: " << x.WindowManagerErrors()
            << "\nthe root window: " << x.Run({kXprop, "-root"});
        const std::string actions = x.Run({kXprop, "-id", window, "_NET_WM_ALLOWED_ACTIONS"});
        // Checking the offered actions also guards the refusals below, which an empty or failed
        // reply would otherwise satisfy.
        for (const char* offered : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"}) {
            EXPECT_NE(actions.find(offered), std::string::npos) << offered << " missing from " << actions;
        }
        for (const char* refused :
             {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
            EXPECT_EQ(actions.find(refused), std::string::npos) << refused << " offered: " << actions;
        }
    });
}

// The text in the port field selected (the primary selection), and copied or not, before
// the window is closed with Escape, with a desktop's clipboard manager running.
struct ClipboardCase {
    const char* name;
    const char* manager;  // the stand-in's mode: "keep" or "silent" (asked, never answers)
    bool copy;
    bool managerAsked;
    bool portKept;
};

void PrintTo(const ClipboardCase& c, std::ostream* os) {
    *os << c.name;
}

class ClipboardAtExitTest : public DesktopTest, public ::testing::WithParamInterface<ClipboardCase> {};

// The toolkit on its own asks the manager for either selection and, when no answer comes,
// lets five seconds pass after the window has gone and then says so on standard error;
// only a copied text is the manager's to keep, and a working manager gets it.
TEST_P(ClipboardAtExitTest, AWorkingManagerKeepsTheCopiedTextAndNoneIsWaitedFor) {
    const ClipboardCase& c = GetParam();
    if (!IsInstalled(kXdotool) || !x.StartWindowManager(home.Path())) {
        GTEST_SKIP() << "no xdotool, openbox or xprop";
    }
    ASSERT_TRUE(x.WaitForWindowManager()) << "openbox did not take the display: " << x.WindowManagerErrors();
    ChildProcess manager({ZEM_CLIPBOARD_MANAGER_EXE, c.manager});
    ASSERT_EQ(manager.FirstOutputLine(), "ready") << manager.Errors();

    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([this] { return IsListening(port); }, 30000)) << server.Errors();
    const std::string window = RunToEnd({kXdotool, "search", "--sync", "--onlyvisible", "--pid",
                                         std::to_string(server.Pid()), "--name", "^Server$"})
                                   .output;
    ASSERT_NE(window, "") << server.Errors();
    ASSERT_EQ(RunToEnd({kXdotool, "windowactivate", "--sync", window.substr(0, window.find('\n'))}).exitCode, 0);
    std::vector<std::string> keys = {kXdotool, "key", "alt+p", "ctrl+a"};
    if (c.copy) {
        keys.push_back("ctrl+c");
    }
    keys.push_back("Escape");
    ASSERT_EQ(RunToEnd(keys).exitCode, 0);

    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode)) << server.Errors();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(server.Errors(), "");
    const std::string said = manager.Output();
    EXPECT_EQ(said.find("asked") != std::string::npos, c.managerAsked) << said;
    EXPECT_EQ(said.find("kept " + std::to_string(port) + "\n") != std::string::npos, c.portKept) << said;
}

INSTANTIATE_TEST_SUITE_P(Managers, ClipboardAtExitTest,
                         ::testing::Values(ClipboardCase{"CopiedKept", "keep", true, true, true},
                                           ClipboardCase{"CopiedManagerSilent", "silent", true, true, false},
                                           ClipboardCase{"SelectedOnly", "silent", false, false, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace zemtest
