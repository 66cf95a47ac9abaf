#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "framework/sys/threadstack_private.h"

namespace zem {

namespace {

std::size_t PageSize() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t RoundedUp(std::size_t nSize) {
    const std::size_t page = PageSize();
    return (nSize + page - 1) / page * page;
}

void* Entry(void* pWorker) {
    RunParkThread(pWorker);
    return nullptr;
}

}  // namespace

bool CallerStacksSupported() {
    return true;
}

// The guard page is mapped with the stack and then made untouchable: the C library adds no
// guard of its own to a stack the caller provides.
void* MapThreadStack(std::size_t nSize) {
    const std::size_t total = RoundedUp(nSize) + PageSize();
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    if (::mprotect(mapping, PageSize(), PROT_NONE) != 0) {
        ::munmap(mapping, total);
        return nullptr;
    }
    return static_cast<char*>(mapping) + PageSize();
}

void UnmapThreadStack(void* pBase, std::size_t nSize) {
    ::munmap(static_cast<char*>(pBase) - PageSize(), RoundedUp(nSize) + PageSize());
}

bool StartParkThread(void* pWorker, void* pBase, std::size_t nSize, std::uintptr_t& rThread) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    if (pBase != nullptr) {
        ::pthread_attr_setstack(&attr, pBase, RoundedUp(nSize));
    } else {
        ::pthread_attr_setstacksize(&attr, nSize);
    }
    pthread_t thread;
    const int rc = ::pthread_create(&thread, &attr, &Entry, pWorker);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    rThread = static_cast<std::uintptr_t>(thread);
    return true;
}

void JoinParkThread(std::uintptr_t thread) {
    ::pthread_join(static_cast<pthread_t>(thread), nullptr);
}

bool ParkThreadsCanBeLost() {
    return false;
}

// A POSIX thread ends by returning from its entry or by pthread_exit, which nothing here calls.
bool ParkThreadGone(std::uintptr_t /*thread*/) {
    return false;
}

bool EndParkThreadHere() {
    return false;
}

}  // namespace zem
