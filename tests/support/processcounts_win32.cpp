#include "tests/support/processcounts.h"

#include <cstdint>
#include <thread>

#include "framework/sys/csocket.h"

// After the platform header, which brings what the snapshot declarations build on.
#include <tlhelp32.h>

namespace zemtest {

namespace {

// What the process makes once, on first use, and keeps: the runtime's thread library and
// Winsock's helpers. Made before anything is counted, so that a test that happens to be
// the first user is not charged with them.
void MakeTheProcessWideHandles() {
    static const bool made = [] {
        std::thread([] {}).join();
        AfxSocketInit();
        CSocket socket;
        socket.Create(0, SOCK_STREAM_TYPE, "127.0.0.1");
        return true;
    }();
    (void)made;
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
    MakeTheProcessWideHandles();
    // Handle values are multiples of 4 from 4 up. 256 free values in a row end the search:
    // far more than the gaps that closing handles leaves in what a test holds.
    constexpr int kFreeRunThatEnds = 256;
    int count = 0;
    int freeRun = 0;
    for (std::uintptr_t value = 4; freeRun < kFreeRunThatEnds; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            freeRun = 0;
        } else {
            ++freeRun;
        }
    }
    return count;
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
