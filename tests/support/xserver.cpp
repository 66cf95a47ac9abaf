#include "tests/support/xserver.h"

#include <unistd.h>

#include <csignal>

#include "tests/support/scopedenv.h"
#include "tests/support/waituntil.h"

namespace zemtest {

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr char kOpenbox[] = "/usr/bin/openbox";
constexpr char kXprop[] = "/usr/bin/xprop";

}  // namespace

bool IsInstalled(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

XServer::XServer() {
    if (!IsInstalled(kXvfb)) {
        return;
    }
    // Without -noreset the server starts afresh each time its last client leaves, and a
    // client that connects meanwhile is turned away: the tests' own probes come and go.
    m_server = std::make_unique<ChildProcess>(std::vector<std::string>{kXvfb, "-displayfd", "1", "-nolisten", "tcp",
                                                                       "-noreset", "-screen", "0", "1024x768x24"});
    const std::string number = m_server->FirstOutputLine();
    if (!number.empty()) {
        m_display = ":" + number;
    }
}

XServer::~XServer() {
    for (ChildProcess* process : {m_windowManager.get(), m_server.get()}) {
        if (process != nullptr) {
            process->Signal(SIGTERM);
            process->Wait();
        }
    }
}

bool XServer::StartWindowManager(const std::string& home) {
    if (m_display.empty() || !IsInstalled(kOpenbox) || !IsInstalled(kXprop)) {
        return false;
    }
    ScopedEnv display("DISPLAY", m_display.c_str());
    ScopedEnv homeFolder("HOME", home.c_str());
    // Its configuration and theme come from the system's own folders, whatever folders the
    // calling environment names: without a theme, openbox will not start.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv configDirs("XDG_CONFIG_DIRS", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv dataDirs("XDG_DATA_DIRS", nullptr);
    m_windowManager = std::make_unique<ChildProcess>(std::vector<std::string>{kOpenbox});
    return true;
}

bool XServer::WaitForWindowManager(int timeoutMs) const {
    // A window manager names itself on the root window once it has taken the display.
    return m_windowManager &&
           WaitUntil(
               [this] {
                   return Run({kXprop, "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
               },
               timeoutMs);
}

std::string XServer::WindowManagerErrors() const {
    if (!m_windowManager) {
        return "";
    }
    int exitCode = 0;
    const std::string ended =
        m_windowManager->Wait(0, &exitCode) ? "ended with " + std::to_string(exitCode) : "still running";
    return ended + "; " + m_windowManager->Errors();
}

std::string XServer::Run(const std::vector<std::string>& argv) const {
    if (m_display.empty() || argv.empty() || !IsInstalled(argv.front())) {
        return "";
    }
    ScopedEnv display("DISPLAY", m_display.c_str());
    return RunToEnd(argv).output;
}

}  // namespace zemtest
