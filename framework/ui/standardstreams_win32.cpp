// Where the lines a program writes on standard output and standard error go on Windows. A
// window program (-mwindows) started from a shell has the shell's handles, a pipe or a
// file; started from a console it has none but can write to the console of the program
// that started it; started from the desktop it has neither, and its lines (help, version,
// a failed registration) would be lost: they show in a message box instead.
//
// Decided before main() runs, so that the answers to --help and --version, printed before
// anything else starts, go the same way.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/executable.h"
#include "framework/core/platformapi.h"

namespace {

bool IsOpen(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Makes stream and descriptor fd (stdout and 1, or stderr and 2) and the standard handle
// write to handle, which it takes. The descriptors written to are added to written.
void Redirect(std::FILE* stream, int fd, DWORD which, HANDLE handle, std::vector<int>& written) {
    const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (opened < 0) {
        ::CloseHandle(handle);
        return;
    }
    if (::_dup2(opened, fd) == 0) {
        written.push_back(fd);
    }
    ::_close(opened);
    // The runtime (msvcrt) leaves a stream that it found without a handle with no
    // descriptor at all, which freopen cannot reopen: it is given fd.
    if (::_fileno(stream) < 0) {
        stream->_file = fd;
    }
    ::SetStdHandle(which, reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
    std::setvbuf(stream, nullptr, stream == stdout ? _IOFBF : _IONBF, stream == stdout ? BUFSIZ : 0);
}

HANDLE OpenParentConsole() {
    return ::CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

// The lines written into a pipe, shown in a message box each time the writer pauses, and
// once more for what is left when the program ends.
class MessageBoxLines {
public:
    bool Start() {
        if (!::CreatePipe(&m_read, &m_write, nullptr, 0)) {
            return false;
        }
        m_reader = std::thread([this] { Read(); });
        return true;
    }
    HANDLE WriteEnd() const { return m_write; }
    // The descriptors that write into the pipe.
    std::vector<int>& Written() { return m_written; }

    // The program ends: what was written goes into a last box, and the program waits for
    // the user to answer it.
    void Finish() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (const int fd : m_written) {
            ::_close(fd);
        }
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }

private:
    void Read() {
        std::string text;
        char buffer[4096];
        DWORD count = 0;
        while (::ReadFile(m_read, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            text.append(buffer, count);
            DWORD waiting = 0;
            if (::PeekNamedPipe(m_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0) {
                Show(text);
                text.clear();
            }
        }
        Show(text);
        ::CloseHandle(m_read);
    }
    static void Show(const std::string& text) {
        if (!text.empty()) {
            ::MessageBoxA(nullptr, text.c_str(), AfxGetAppName().GetString(), MB_OK | MB_ICONINFORMATION);
        }
    }

    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
    std::thread m_reader;
    std::vector<int> m_written;
};

MessageBoxLines* g_pBoxLines = nullptr;

void FinishBoxLines() {
    g_pBoxLines->Finish();
}

HANDLE Duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

struct StandardStreams {
    StandardStreams() {
        const bool outOpen = IsOpen(STD_OUTPUT_HANDLE);
        const bool errOpen = IsOpen(STD_ERROR_HANDLE);
        if (outOpen && errOpen) {
            return;
        }
        if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
            std::vector<int> written;
            if (!outOpen) {
                Redirect(stdout, 1, STD_OUTPUT_HANDLE, OpenParentConsole(), written);
            }
            if (!errOpen) {
                Redirect(stderr, 2, STD_ERROR_HANDLE, OpenParentConsole(), written);
            }
            return;
        }
        static MessageBoxLines lines;
        if (!lines.Start()) {
            return;
        }
        const HANDLE write = lines.WriteEnd();
        if (!outOpen) {
            Redirect(stdout, 1, STD_OUTPUT_HANDLE, Duplicate(write), lines.Written());
        }
        if (!errOpen) {
            Redirect(stderr, 2, STD_ERROR_HANDLE, Duplicate(write), lines.Written());
        }
        ::CloseHandle(write);
        g_pBoxLines = &lines;
        std::atexit(&FinishBoxLines);
    }
};

}  // namespace

namespace zem::detail {

// Referred to by the process start (winapp_win32.cpp), so that this file is linked.
void RouteStandardStreams() {
    static StandardStreams streams;
}

}  // namespace zem::detail
