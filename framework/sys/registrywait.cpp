/*
 * Keeps the process's lock wait as an atomic count of milliseconds, so threads need no mutex;
 * negative waits become 0.
 */
#include "framework/sys/registrywait.h"

#include <atomic>

namespace {

std::atomic<long long> g_waitMs{zem::kDefaultStoreLockWait.count()};

}  // namespace

namespace zem {

void SetStoreLockWait(std::chrono::milliseconds wait) {
    g_waitMs.store(wait.count() < 0 ? 0 : wait.count());
}

std::chrono::milliseconds StoreLockWait() {
    return std::chrono::milliseconds(g_waitMs.load());
}

}  // namespace zem
