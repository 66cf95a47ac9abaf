/*
 * Starts programs with their standard streams redirected and collects what they write. A Child
 * owns the process handle, the parent's ends of two pipes and a temporary file for standard error.
 * ReadLine moves bytes from the output pipe into m_pending and hands them out line by line, while
 * CloseInput and WaitForEnd lead the program to its end. RunToEnd puts these steps together for a
 * program that needs no input. ProcessesNamed is separate and searches the whole system.
 */
#include "tests/windows/support/winprocess.h"

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zemtest {

namespace {

// A file for a child's standard error, inheritable, removed when closed.
HANDLE ErrorsFile(std::string& path) {
    // The process id in the name keeps test processes apart, and this counter keeps the children
    // of one process apart.
    static std::atomic<int> serial{0};
    char folder[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folder);
    path = std::string(folder) + "zemtest-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(serial.fetch_add(1)) + ".err";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The child's inherited handle shares this file position, so rewinding while the child still
// writes would move the place of its next output.
std::string ReadWhole(HANDLE file) {
    std::string text;
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0) {
        text.append(buffer, read);
    }
    return text;
}

}  // namespace

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Keeps the backslash, because the cut is one past it. Without a backslash npos + 1 is 0 and
    // the result is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

Child::Child(const std::string& commandLine) {
    // Both ends of each pipe are created inheritable, then the parent's ends are taken out of
    // inheritance. If the child held a copy of the write end of its own input, CloseInput would
    // never give it an end of input.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (!::CreatePipe(&childInput, &m_input, &inherit, 0) || !::CreatePipe(&m_output, &childOutput, &inherit, 0)) {
        return;
    }
    ::SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    m_errorsFile = ErrorsFile(m_errorsPath);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = m_errorsFile;
    PROCESS_INFORMATION info{};
    // CreateProcessA takes a writable buffer, so the command line is copied.
    std::string line = commandLine;
    // The parent's copies of the child's ends are closed below whether or not the start worked. An
    // open copy of childOutput would keep PeekNamedPipe from reporting the end of the output.
    if (::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        m_process = info.hProcess;
        ::CloseHandle(info.hThread);
    }
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);
}

Child::~Child() {
    CloseInput();
    if (m_process != nullptr) {
        // A child that is still running gets no time to finish: the zero wait only tells whether
        // it has ended already.
        if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process, 1);
            ::WaitForSingleObject(m_process, 10000);
        }
        ::CloseHandle(m_process);
    }
    if (m_output != nullptr) {
        ::CloseHandle(m_output);
    }
    if (m_errorsFile != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_errorsFile);
    }
}

std::string Child::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines already received are served before the pipe or the clock is looked at, so they
        // come out even with a timeout of 0.
        if (const std::size_t end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // The program's "ab\r\n" is returned as "ab".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        DWORD available = 0;
        // ReadFile on an empty pipe would block with no time limit, so the pipe is only peeked at
        // until bytes are there. The peek fails once the child's end is closed and the pipe is
        // drained.
        if (!::PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr)) {
            return {};
        }
        if (available != 0) {
            std::string buffer(available, '\0');
            DWORD read = 0;
            if (!::ReadFile(m_output, buffer.data(), available, &read, nullptr)) {
                return {};
            }
            m_pending.append(buffer, 0, read);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Child::CloseInput() {
    if (m_input != nullptr) {
        ::CloseHandle(m_input);
        m_input = nullptr;
    }
}

bool Child::WaitForEnd(int timeoutMs, DWORD* status) {
    // A child that was never started gives false at once, just as one that is still running does
    // after the wait.
    if (m_process == nullptr || ::WaitForSingleObject(m_process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
        return false;
    }
    if (status != nullptr) {
        ::GetExitCodeProcess(m_process, status);
    }
    return true;
}

std::string Child::Errors() {
    return m_errorsFile == INVALID_HANDLE_VALUE ? std::string() : ReadWhole(m_errorsFile);
}

Finished RunToEnd(const std::string& commandLine, int timeoutMs) {
    Finished finished;
    Child child(commandLine);
    child.CloseInput();
    if (!child.Started()) {
        return finished;
    }
    // Output is read while it runs, so a full pipe cannot stop it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string line = child.ReadLine(50);
        if (!line.empty()) {
            finished.out += line + "\n";
            continue;
        }
        // The status is written only when the child has ended. Output may have arrived between the
        // last read and that end, so the pipe is read again afterwards.
        if (child.WaitForEnd(0, &finished.status)) {
            for (std::string rest = child.ReadLine(0); !rest.empty(); rest = child.ReadLine(0)) {
                finished.out += rest + "\n";
            }
            finished.ended = true;
            break;
        }
        // Past the deadline ended stays false and status stays 0, so a caller has to look at ended
        // first. The destructor of child then ends the program.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    finished.err = child.Errors();
    return finished;
}

std::vector<DWORD> ProcessesNamed(const std::string& exeName) {
    std::vector<DWORD> ids;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot gives an empty list, which a caller cannot tell from no process found.
    if (snapshot == INVALID_HANDLE_VALUE) {
        return ids;
    }
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        std::string name = entry.szExeFile;
        name = name.substr(name.find_last_of('\\') + 1);
        if (::lstrcmpiA(name.c_str(), exeName.c_str()) == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    ::CloseHandle(snapshot);
    return ids;
}

}  // namespace zemtest
