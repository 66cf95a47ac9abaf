// The built program on a real (virtual) X display: a message box is open when SIGTERM
// comes. The signal must answer the box and close the window as its close button would, so
// the program ends with status 0 and frees its port, whatever the box was waiting for.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/childprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scopedregistry.h"
#include "tests/support/storedport.h"
#include "tests/support/waituntil.h"
#include "tests/support/xserver.h"

namespace zemtest {
namespace {

// Whether a window with exactly this title is on the display: xwininfo lists each as
// id "title": ("instance" "class") geometry.
bool HasWindowTitled(const XServer& display, const std::string& title) {
    const std::string windows = display.Run({"/usr/bin/xwininfo", "-root", "-tree"});
    return windows.find("\"" + title + "\": (\"") != std::string::npos;
}

TEST(MessageBoxSignal, SigtermWhileTheBoxIsOpenEndsTheProgram) {
    const XServer display;
    ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
    ScopedRegistry store;
    ScopedEnv onDisplay{"DISPLAY", display.Display().c_str()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv platform{"QT_QPA_PLATFORM", nullptr};
    ScopedEnv dataHome{"XDG_DATA_HOME", store.Dir().Path().c_str()};
    // The stored port is taken, so the start-up's listener fails and shows its message.
    const PortBlocker taken;
    ASSERT_TRUE(StorePort(taken.Port()));

    ChildProcess server({ZEM_SERVER_EXE});
    ASSERT_TRUE(WaitUntil([&] { return HasWindowTitled(display, "zemserver"); }, 30000))
        << "no message box appeared: " << server.Errors();
    ASSERT_TRUE(HasWindowTitled(display, "Server"));

    server.Signal(SIGTERM);
    int exitCode = -1;
    ASSERT_TRUE(server.Wait(30000, &exitCode)) << "the program went on after SIGTERM with its box open";
    EXPECT_EQ(exitCode, 0) << server.Errors();
    EXPECT_EQ(server.Errors().find("Unable to open requested port"), std::string::npos)
        << "the message went to standard error although a box could be shown";
    EXPECT_FALSE(HasWindowTitled(display, "Server"));
}

}  // namespace
}  // namespace zemtest
