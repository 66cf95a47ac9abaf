/*
 * Starts an Xvfb server for a test and looks for windows on it. Xvfb picks a free display number
 * itself and reports it through a pipe, which also tells the constructor that the server is ready.
 * The display's name is built from that number and later handed to xwininfo.
 */
#include "tests/support/virtualdisplay.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zemtest {

namespace {

// The limit holds for each byte awaited, not for the whole line.
constexpr int kStartTimeoutMs = 30000;

// The display number Xvfb writes once it is ready, as a line.
std::string ReadDisplayNumber(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kStartTimeoutMs) != 1) {
            return "";
        }
        char c;
        // End of file means that Xvfb went before it finished the line.
        if (::read(fd, &c, 1) != 1) {
            return "";
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(pipeFds[0]);
        // Its notes about display numbers already in use by others are no test's business.
        ::freopen("/dev/null", "w", stderr);
        // The pipe's write end stays open across the exec, and Xvfb gets its number as text.
        const std::string fd = std::to_string(pipeFds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end by now; otherwise a dead Xvfb would give no end of
    // file and the read would wait out the limit.
    const std::string number = m_pid > 0 ? ReadDisplayNumber(pipeFds[0]) : "";
    ::close(pipeFds[0]);
    // Also reached when the fork failed, where Stop finds no process to end. The destructor does
    // not run after a throw, so a started server is stopped here.
    if (number.empty()) {
        Stop();
        throw std::runtime_error("Xvfb named no display");
    }
    m_name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    Stop();
}

void VirtualDisplay::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        // Lets the destructor call Stop again without signalling a process id that may since
        // belong to another.
        m_pid = -1;
    }
}

bool VirtualDisplay::HasWindowTitled(const std::string& title) const {
    const std::string command = "xwininfo -display " + m_name + " -root -tree 2>/dev/null";
    std::FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) {
        return false;
    }
    // Each window is a line: id "title": ("instance" "class") geometry.
    const std::string quoted = "\"" + title + "\": (\"";
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
        text.append(buffer, n);
    }
    ::pclose(out);
    // Both quotes are part of the text sought, so "Edit" matches neither "Editor" nor "My Edit".
    return text.find(quoted) != std::string::npos;
}

}  // namespace zemtest
