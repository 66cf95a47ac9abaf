#pragma once
// What /proc tells about the processes running: which they are, their files (this
// process's own threads and descriptors: processcounts.h). A process may be gone at any
// moment; every call here tolerates that.

#include <string>
#include <vector>

namespace zemtest {

// The ids of every process running now.
std::vector<int> AllProcesses();

// The contents of /proc/<pid>/<name>; "" once the process is gone (a file stream's read
// would throw then).
std::string ProcFile(int pid, const char* name);
// Process pid's arguments, each followed by a blank; "" once it is gone.
std::string CommandLineOf(int pid);

// Whether process pid is gone (or a zombie nobody has reaped yet).
bool ProcessEnded(int pid);

struct ProcessEntry {
    int pid;
    std::string commandLine;
};

// The processes whose parent is this one: its own children and, once this process has made
// itself a subreaper (PR_SET_CHILD_SUBREAPER), whatever its descendants left behind.
std::vector<ProcessEntry> ChildrenOfThisProcess();

}  // namespace zemtest
