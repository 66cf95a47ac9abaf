#pragma once
// A private X server for tests of the program on a desktop: Xvfb on a display number it
// picks itself (-displayfd), optionally with a window manager, both ended with the object.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/childprocess.h"

namespace zemtest {

class XServer {
public:
    // Starts the server; Display() stays empty when it is not installed or did not start.
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":<number>", or "" when no server runs.
    const std::string& Display() const { return m_display; }
    int ServerPid() const { return m_server ? m_server->Pid() : -1; }

    // Starts openbox on the display, with its settings under home; false when openbox or
    // xprop is not installed.
    bool StartWindowManager(const std::string& home);
    // Whether the window manager has taken the display within timeoutMs; when it has not,
    // WindowManagerErrors() tells what it said.
    bool WaitForWindowManager(int timeoutMs = 30000) const;
    // What the window manager wrote to its standard error, and how it ended if it has.
    std::string WindowManagerErrors() const;

    // Runs an X client program (argv[0] a full path) on the display to its end and gives
    // its standard output; "" when it cannot be run.
    std::string Run(const std::vector<std::string>& argv) const;

private:
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_windowManager;
    std::string m_display;
};

// Whether an executable file is at path.
bool IsInstalled(const std::string& path);

}  // namespace zemtest
