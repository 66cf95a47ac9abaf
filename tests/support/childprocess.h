#pragma once
// A program started by a test: it inherits the test's environment, its standard output and
// error go to files of its own, and its standard input is a pipe that the test may close.
// A program still running when the object goes is killed.

#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace zemtest {

class ChildProcess {
public:
    // argv[0] is the program's path. Throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return m_pid; }

    // Waits up to timeoutMs for the program to end; true when it has, with its exit code in
    // *exitCode (128 + the signal's number when a signal ended it).
    bool Wait(int timeoutMs = 10000, int* exitCode = nullptr);
    bool Running();

    void Signal(int signal);
    // Sends signal and waits up to timeoutMs for the program to end: its exit code as Wait
    // gives it, or -1 when it did not end.
    int SignalAndWait(int signal, int timeoutMs = 30000);
    // Ends the program's standard input.
    void CloseInput();

    std::string Output() const;
    std::string Errors() const;
    // The first line of standard output, once it is complete; "" when none came within
    // timeoutMs.
    std::string FirstOutputLine(int timeoutMs = 30000) const;

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_input = -1;
    bool m_reaped = false;
    int m_exitCode = -1;
};

// The full path of program along PATH (/usr/bin:/bin when PATH is unset; empty entries are
// skipped), or "" when there is none: ChildProcess runs only full paths.
std::string FindProgram(const std::string& program);

// How a program run to its end ended, and what it wrote.
struct Finished {
    int exitCode = -1;  // as ChildProcess::Wait gives it; -1 when it did not end in time
    std::string output;
    std::string errors;
};

// Runs argv (argv[0] a full path) with its standard input at its end, until it ends or
// timeoutMs pass (then it is killed); what it wrote either way.
Finished RunToEnd(const std::vector<std::string>& argv, int timeoutMs = 30000);

}  // namespace zemtest
