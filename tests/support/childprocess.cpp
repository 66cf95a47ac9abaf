/*
 * Starts a program with fork and execv and follows it until its exit status is collected. Output
 * and error go to files in a temporary folder, so the program cannot stall on a full pipe and the
 * test can read them at any time. Wait polls waitpid and stores the result; Running, SignalAndWait
 * and RunToEnd build on it. Once m_reaped is set the kernel may give the pid to another process,
 * so neither Signal nor the destructor uses it after that.
 */
#include "tests/support/childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/waituntil.h"

namespace zemtest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    // Everything the child needs is made before fork: after it, only plain system calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers borrow the strings in argv, which outlive the fork; execv does not write to
        // them.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::string out = m_dir.File("stdout");
    const std::string err = m_dir.File("stderr");
    int pipeFds[2];
    // With O_CLOEXEC the program does not inherit the pipe's write end, which would keep it from
    // ever seeing the end of its own input. The copy that dup2 makes as descriptor 0 does not
    // carry the flag and stays open.
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start a program");
    }
    m_pid = ::fork();
    // Failures in the child cannot throw into the test, so they show as exit codes: 126 when the
    // redirection fails, 127 when execv does.
    if (m_pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || ::dup2(pipeFds[0], 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) {
            ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    // The destructor does not run when a constructor throws, so both pipe ends are closed by hand.
    if (m_pid < 0) {
        ::close(pipeFds[1]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    m_input = pipeFds[1];
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProcess::Wait(int timeoutMs, int* exitCode) {
    const bool ended = m_reaped || WaitUntil(
                                       [this] {
                                           int status = 0;
                                           // With WNOHANG, waitpid gives 0 while the program still
                                           // runs; only its own pid means that it has ended.
                                           if (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
                                               return false;
                                           }
                                           m_reaped = true;
                                           // A program killed by SIGKILL (9) gives 137, one that
                                           // returned 3 gives 3.
                                           m_exitCode =
                                               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                                           return true;
                                       },
                                       timeoutMs);
    // On a timeout *exitCode is left as it was, which is why SignalAndWait and RunToEnd start from
    // -1.
    if (ended && exitCode != nullptr) {
        *exitCode = m_exitCode;
    }
    return ended;
}

bool ChildProcess::Running() {
    // This may reap the program; the exit code is kept for a later Wait.
    return !Wait(0);
}

void ChildProcess::Signal(int signal) {
    if (!m_reaped) {
        ::kill(m_pid, signal);
    }
}

int ChildProcess::SignalAndWait(int signal, int timeoutMs) {
    Signal(signal);
    int exitCode = -1;
    return Wait(timeoutMs, &exitCode) ? exitCode : -1;
}

void ChildProcess::CloseInput() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

std::string ChildProcess::Output() const {
    return ReadText(m_dir.File("stdout"));
}

std::string ChildProcess::Errors() const {
    return ReadText(m_dir.File("stderr"));
}

std::string ChildProcess::FirstOutputLine(int timeoutMs) const {
    std::string line;
    WaitUntil(
        [&] {
            const std::string out = Output();
            // Text without its newline may still be growing, so "80" is not returned before "80\n"
            // is there.
            const std::size_t end = out.find('\n');
            if (end == std::string::npos) {
                return false;
            }
            line = out.substr(0, end);
            return true;
        },
        timeoutMs);
    return line;
}

Finished RunToEnd(const std::vector<std::string>& argv, int timeoutMs) {
    ChildProcess program(argv);
    program.CloseInput();
    Finished finished;
    // After a timeout the output is what was written so far; the program is killed when it goes
    // out of scope on return.
    program.Wait(timeoutMs, &finished.exitCode);
    finished.output = program.Output();
    finished.errors = program.Errors();
    return finished;
}

std::string FindProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        // A PATH of "/usr/bin::/bin" yields an empty folder in the middle, which would otherwise
        // turn into a search of "/".
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

}  // namespace zemtest
