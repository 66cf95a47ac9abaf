/*
 * Runs a dbus-daemon for one test and points the process's environment at it. The constructor
 * fills in a configuration template, saves and replaces two variables, forks the daemon and waits
 * until its socket takes a connection. The variables change before the fork because the daemon
 * inherits them and passes them on. Cleanup finds the started programs through /proc by the bus
 * address in their environment, then ends the daemon and restores the variables.
 */
#include "tests/support/privatebus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/childprocess.h"
#include "tests/support/files.h"

namespace zemtest {

namespace {

// The search goes on behind the inserted text, so a replacement that contains what is not replaced
// again. what must not be empty, since an empty text is found at any position.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

bool CanConnect(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zeroed addr keeps its terminating
    // null.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Whether process pid was started by the bus at address: the bus gives each program it
// starts its own address as DBUS_STARTER_ADDRESS (followed by the bus's ",guid=...").
bool StartedBy(int pid, const std::string& address) {
    std::istringstream environ(ProcFile(pid, "environ"));
    const std::string wanted = "DBUS_STARTER_ADDRESS=" + address;
    std::string entry;
    while (std::getline(environ, entry, '\0')) {
        // A matching prefix is not enough: after "unix:path=/tmp/a/bus" the entry must end or go
        // on with a comma, so a bus at "/tmp/a/bus2" is not taken for this one.
        if (entry.compare(0, wanted.size(), wanted) == 0 &&
            (entry.size() == wanted.size() || entry[wanted.size()] == ',')) {
            return true;
        }
    }
    return false;
}

void SetOrUnset(const char* name, bool had, const std::string& value) {
    if (had) {
        ::setenv(name, value.c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

bool ProcessEnded(int pid) {
    const std::string line = ProcFile(pid, "stat");
    if (line.empty()) {
        return true;
    }
    // The command name stands in parentheses and may itself hold blanks or a ")", so the last ")"
    // is the one that counts. In "12 (a) b) Z 1" it is at 8 and the state letter at 10.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

PrivateBus::PrivateBus() : m_dataHome(m_dir.File("data")) {
    const std::string socketPath = m_dir.File("bus");
    std::filesystem::create_directories(ServicesFolder());
    {
        // The block closes the stream, which writes the text out before the daemon reads the file.
        std::ofstream config(m_dir.File("session.conf"));
        config << Replace(Replace(ReadText(ZEM_SESSION_BUS_CONFIG), "@SOCKET@", socketPath), "@SERVICES@",
                          ServicesFolder());
    }
    m_address = "unix:path=" + socketPath;
    // The old value is copied at once, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_hadAddress = true;
        m_oldAddress = old;
    }
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        m_hadDataHome = true;
        m_oldDataHome = old;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    ::setenv("XDG_DATA_HOME", m_dataHome.c_str(), 1);

    const std::string configArg = "--config-file=" + m_dir.File("session.conf");
    const std::string logPath = m_dir.File("bus.log");
    const std::string daemon = FindProgram("dbus-daemon");
    m_pid = ::fork();
    // The child does not leave this block: it becomes the daemon or ends through _exit, which
    // skips the test's own exit handlers.
    if (m_pid == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        if (log >= 0 && null >= 0) {
            ::dup2(null, 0);
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execl(daemon.c_str(), "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", nullptr);
        ::_exit(127);
    }
    // The wait also ends when the daemon dies, and a dead child not yet reaped counts as ended.
    // The second CanConnect tells the two outcomes apart.
    if (m_pid < 0 || !WaitUntil([&] { return CanConnect(socketPath) || ProcessEnded(m_pid); }) ||
        !CanConnect(socketPath)) {
        // The destructor does not run when a constructor throws, so the child and both variables
        // are dealt with here. m_dir still exists, so Log() can read the daemon's output.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        SetOrUnset("DBUS_SESSION_BUS_ADDRESS", m_hadAddress, m_oldAddress);
        SetOrUnset("XDG_DATA_HOME", m_hadDataHome, m_oldDataHome);
        throw std::runtime_error("dbus-daemon did not start: " + Log());
    }
}

PrivateBus::~PrivateBus() {
    for (const int pid : StartedPrograms()) {
        ::kill(pid, SIGKILL);
    }
    EndDaemon();
    SetOrUnset("DBUS_SESSION_BUS_ADDRESS", m_hadAddress, m_oldAddress);
    SetOrUnset("XDG_DATA_HOME", m_hadDataHome, m_oldDataHome);
}

// Setting m_pid to -1 makes a second call do nothing, so the destructor may follow an explicit
// call. m_address stays, and StartedPrograms still works afterwards.
void PrivateBus::EndDaemon() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

std::string PrivateBus::Log() const {
    return ReadText(m_dir.File("bus.log"));
}

std::vector<int> PrivateBus::StartedPrograms() const {
    std::vector<int> found;
    for (const int pid : AllProcesses()) {
        if (!ProcessEnded(pid) && StartedBy(pid, m_address)) {
            found.push_back(pid);
        }
    }
    return found;
}

}  // namespace zemtest
