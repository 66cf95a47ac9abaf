// Windows threads run only on stacks the system makes: no stack is mapped here. A park's
// thread is a plain Win32 thread whose stack reserves what the park asks for; the
// executable's default reservation (megabytes) would bound how many connections a 32-bit
// process holds by its address space alone.
#include "framework/core/platformapi.h"
#include "framework/sys/threadstack_private.h"

namespace zem {

namespace {

DWORD WINAPI Entry(LPVOID pWorker) {
    RunParkThread(pWorker);
    return 0;
}

HANDLE AsHandle(std::uintptr_t thread) {
    return reinterpret_cast<HANDLE>(thread);
}

}  // namespace

bool CallerStacksSupported() {
    return false;
}

void* MapThreadStack(std::size_t /*nSize*/) {
    return nullptr;
}

void UnmapThreadStack(void* /*pBase*/, std::size_t /*nSize*/) {}

bool StartParkThread(void* pWorker, void* /*pBase*/, std::size_t nSize, std::uintptr_t& rThread) {
    const HANDLE thread = ::CreateThread(nullptr, nSize, &Entry, pWorker, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return false;
    }
    rThread = reinterpret_cast<std::uintptr_t>(thread);
    return true;
}

void JoinParkThread(std::uintptr_t thread) {
    ::WaitForSingleObject(AsHandle(thread), INFINITE);
    ::CloseHandle(AsHandle(thread));
}

bool ParkThreadsCanBeLost() {
    return true;
}

bool ParkThreadGone(std::uintptr_t thread) {
    return ::WaitForSingleObject(AsHandle(thread), 0) == WAIT_OBJECT_0;
}

// What Wine does to a thread it cannot serve: the thread ends with nothing of its own
// unwound, its park's records of it left as they stood.
bool EndParkThreadHere() {
    ::ExitThread(0xFFFFFFFFu);
}

}  // namespace zem
