#include "tests/support/processcounts.h"

#include <cstdint>
#include <thread>

#include "framework/sys/csocket.h"
#include "framework/sys/winthread.h"
#include "tests/support/loopback.h"

// After the platform header, which brings what the snapshot declarations build on.
#include <tlhelp32.h>

// After the platform header, which brings what the snapshot declarations build on.
#include <tlhelp32.h>

namespace zemtest {

namespace {

UINT ReturnAtOnce(LPVOID) {
    return 0;
}

// What the process makes once, on first use, and keeps: the runtime's thread library and
// the framework's threads, Winsock and its helpers for connections. Made before anything
// is counted, so that a test that happens to be the first user is not charged with them.
void MakeTheProcessWideHandles() {
    static const bool made = [] {
        std::thread([] {}).join();
        if (CWinThread* thread = AfxBeginThread(ReturnAtOnce, nullptr)) {
            thread->Join();
            thread->Release();
        }
        AfxSocketInit();
        CSocket listener;
        if (listener.Create(0, SOCK_STREAM_TYPE, "127.0.0.1") && listener.Listen(1)) {
            const LoopbackClient client(static_cast<int>(listener.GetLocalPort()));
            CSocket served;
            if (client.Connected() && listener.Accept(served)) {
                char byte = 0;
                served.ShutDown(SD_BOTH);
                served.Receive(&byte, 1);
            }
        }
        return true;
    }();
    (void)made;
}

// The open handles that counted says to count. Handle values are multiples of 4 from 4
// up, and the system hands out the lowest free ones first: 256 free values in a row end
// the walk, far more than the gaps that closing handles leaves in what a test holds.
template <typename Counted>
int CountHandleValues(Counted counted) {
    MakeTheProcessWideHandles();
    constexpr int kFreeRunThatEnds = 256;
    int count = 0;
    int freeRun = 0;
    for (std::uintptr_t value = 4; freeRun < kFreeRunThatEnds; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            count += counted(value) ? 1 : 0;
            freeRun = 0;
        } else {
            ++freeRun;
        }
    }
    return count;
}

// Files, pipes, sockets, threads, processes and registry keys: what a test's subject holds
// of its own. Events, semaphores and mutexes are left out: the thread runtime makes them
// for a lock on its first contention and keeps them as long as the lock, which for the
// framework's and the server's locks is the process's life.
bool HeldOfItsOwn(std::uintptr_t value) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    ::SetLastError(NO_ERROR);
    if (::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR) {
        return true;
    }
    if (::GetThreadId(handle) != 0 || ::GetProcessId(handle) != 0) {
        return true;
    }
    DWORD subkeys = 0;
    return ::RegQueryInfoKeyA(reinterpret_cast<HKEY>(handle), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool IsSocket(std::uintptr_t value) {
    int type = 0;
    int len = sizeof type;
    return ::getsockopt(static_cast<SOCKET>(value), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

}  // namespace

int CountThreads() {
    MakeTheProcessWideHandles();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ++count;
        }
    }
    ::CloseHandle(snapshot);
    return count;
}

int CountOpenHandles() {
    return CountHandleValues(HeldOfItsOwn);
}

int CountOpenSockets() {
    return CountHandleValues(IsSocket);
}

long ProcessCpuMilliseconds() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return static_cast<long>(((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000);
    };
    return ms(kernel) + ms(user);
}

}  // namespace zemtest
