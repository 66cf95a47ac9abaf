/*
 * Gives tests a polling wait, a thread count, and objects that hold a resource from constructor to
 * destructor. A failure to set up TestClassesRoot or WinLoopbackClient shows as a null key or an
 * invalid socket, which Ok and Connected report. The redirected classes root and the environment
 * belong to the whole process: a second TestClassesRoot alive at the same time would lose its
 * redirection when the first one goes.
 */
#include "tests/windows/support/wintest.h"

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "framework/sys/csocket.h"

namespace zemtest {

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look, since the condition may have come true after the check above. With a
            // timeout of 0 cond can thus run twice.
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int CountThreads() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is asked for, so the owner
        // has to be compared.
        if (entry.th32OwnerProcessID == self) {
            ++count;
        }
    }
    ::CloseHandle(snapshot);
    return count;
}

TestClassesRoot::TestClassesRoot() {
    static std::atomic<int> serial{0};
    // Process ids are reused, so the tick count keeps a new run away from a key that an earlier
    // process of the same id left behind.
    m_path = "Software\\ZemServerTests\\" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(serial.fetch_add(1)) + "-" + std::to_string(::GetTickCount64());
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &m_hKey, nullptr) != ERROR_SUCCESS) {
        m_hKey = nullptr;
        return;
    }
    if (::RegOverridePredefKey(HKEY_CLASSES_ROOT, m_hKey) != ERROR_SUCCESS) {
        ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

TestClassesRoot::~TestClassesRoot() {
    // Nothing was redirected, so there is nothing to undo. Otherwise the redirection is lifted
    // before the key is closed and its tree deleted.
    if (m_hKey == nullptr) {
        return;
    }
    ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    ::RegCloseKey(m_hKey);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    // The common parent goes with the last test that used it.
    ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZemServerTests");
}

WinLoopbackClient::WinLoopbackClient(int port, const char* address) {
    AfxSocketInit();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Only numeric addresses are taken, so no name lookup can delay or change the result. The form
    // of the address picks IPv4 or IPv6.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address, std::to_string(port).c_str(), &hints, &found) != 0) {
        return;
    }
    const SOCKET s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET && ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
        m_socket = s;
    } else if (s != INVALID_SOCKET) {
        ::closesocket(s);
    }
    ::freeaddrinfo(found);
}

WinLoopbackClient::~WinLoopbackClient() {
    Close();
}

int WinLoopbackClient::LocalPort() const {
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (m_socket == INVALID_SOCKET || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    // The port lies at the same offset in sockaddr_in and sockaddr_in6, so this cast serves both
    // families.
    return ::ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}

bool WinLoopbackClient::SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped.
        const int n = ::send(m_socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool WinLoopbackClient::Readable(int timeoutMs) {
    WSAPOLLFD fd{m_socket, POLLRDNORM, 0};
    // WSAPoll also counts a socket with a hang-up or an error, which is how SeesClose gets to
    // notice a closed connection.
    return ::WSAPoll(&fd, 1, timeoutMs) == 1;
}

bool WinLoopbackClient::SeesClose(int timeoutMs) {
    if (!Readable(timeoutMs)) {
        return false;
    }
    char byte = 0;
    // If data had arrived instead, this takes one byte of it and the answer is false.
    const int n = ::recv(m_socket, &byte, 1, 0);
    return n == 0 || (n < 0 && ::WSAGetLastError() == WSAECONNRESET);
}

bool WinLoopbackClient::SeesReset(int timeoutMs) {
    return WaitUntil(
        [&] {
            const char byte = 'x';
            // The first send after the other end closed usually succeeds locally, and the reset
            // comes back later. It then shows either as a failing send in a later round or as
            // WSAECONNRESET from the read.
            if (::send(m_socket, &byte, 1, 0) != 1) {
                return true;
            }
            char in = 0;
            return Readable(50) && ::recv(m_socket, &in, 1, 0) < 0 && ::WSAGetLastError() == WSAECONNRESET;
        },
        timeoutMs);
}

void WinLoopbackClient::Close() {
    if (m_socket != INVALID_SOCKET) {
        ::closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

ScopedWinEnv::ScopedWinEnv(std::string name, const char* value) : m_name(std::move(name)) {
    // The old value is copied, because _putenv_s may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(m_name.c_str())) {
        m_hadOld = true;
        m_old = old;
    }
    // An empty value removes the variable from the C runtime's environment.
    ::_putenv_s(m_name.c_str(), value != nullptr ? value : "");
}

ScopedWinEnv::~ScopedWinEnv() {
    ::_putenv_s(m_name.c_str(), m_hadOld ? m_old.c_str() : "");
}

}  // namespace zemtest
