#pragma once
// Test aids of the Windows build: programs run as a user runs them, with their output
// read and their input held open, and the processes of a program counted.

#include <string>
#include <vector>

#include "framework/core/platformapi.h"

namespace zemtest {

// The folder the test program lives in (the build folder's programs are beside it), with
// a trailing "\".
std::string ProgramFolder();

struct Finished {
    bool ended = false;  // false: it was still running at the deadline and has been ended
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Runs commandLine to its end with an empty standard input.
Finished RunToEnd(const std::string& commandLine, int timeoutMs = 60000);

// A program started with pipes on its standard input and output; ended (if still running)
// when the object goes.
class Child {
public:
    explicit Child(const std::string& commandLine);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_process != nullptr; }
    // The next line of its standard output without the line break; "" when the output
    // ended or timeoutMs passed first.
    std::string ReadLine(int timeoutMs = 30000);
    // Ends its standard input.
    void CloseInput();
    // Waits for its end and gives its status; false when timeoutMs passed first.
    bool WaitForEnd(int timeoutMs, DWORD* status = nullptr);
    // What it wrote on standard error, once it has ended.
    std::string Errors();

private:
    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    HANDLE m_errorsFile = INVALID_HANDLE_VALUE;
    std::string m_errorsPath;
    std::string m_pending;
};

// The ids of the running processes whose file name (without folder) is exeName, compared
// without regard to case.
std::vector<DWORD> ProcessesNamed(const std::string& exeName);

}  // namespace zemtest
