/*
 * Reads facts about processes out of /proc as text. AllProcesses lists the ids, ProcFile fetches
 * one file of one process, and the other functions parse what it returns. Nothing holds a process
 * in place between these steps, so one that goes meanwhile shows up as an empty text, not as an
 * error.
 */
#include "tests/support/procfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace zemtest {

std::vector<int> AllProcesses() {
    std::vector<int> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = ::readdir(proc)) {
        // atoi gives 0 for names that do not start with a number, such as "self" or "meminfo", so
        // these drop out.
        if (const int pid = std::atoi(entry->d_name); pid > 0) {
            pids.push_back(pid);
        }
    }
    ::closedir(proc);
    return pids;
}

// The read fails with ESRCH when the process went between the open and the read.
std::string ProcFile(int pid, const char* name) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A failed read discards what was gathered before it, so a caller does not get half a file.
    return n < 0 ? "" : text;
}

std::string CommandLineOf(int pid) {
    std::string commandLine = ProcFile(pid, "cmdline");
    for (char& c : commandLine) {
        c = c == '\0' ? ' ' : c;
    }
    return commandLine;
}

bool ProcessEnded(int pid) {
    const std::string line = ProcFile(pid, "stat");
    if (line.empty()) {
        return true;
    }
    // The program's name stands in parentheses and may itself hold blanks or parentheses, hence
    // the last one: in "42 (a) b) Z 1" the state Z is two places after it.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

std::vector<ProcessEntry> ChildrenOfThisProcess() {
    std::vector<ProcessEntry> children;
    for (const int pid : AllProcesses()) {
        const std::string stat = ProcFile(pid, "stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(end + 2));
        std::string state;
        int parent = 0;
        fields >> state >> parent;
        if (parent != ::getpid()) {
            continue;
        }
        // A child that ends before this second read is still listed, with an empty command line.
        children.push_back(ProcessEntry{pid, CommandLineOf(pid)});
    }
    return children;
}

}  // namespace zemtest
