#pragma once
// A lock wait of a test's own for the store (framework/sys/registrywait.h).

#include <chrono>

namespace zemtest {

// Sets the store's lock wait (registrywait.h) for the object's lifetime, then restores the
// default.
class ScopedStoreLockWait {
public:
    explicit ScopedStoreLockWait(std::chrono::milliseconds wait);
    ~ScopedStoreLockWait();
    ScopedStoreLockWait(const ScopedStoreLockWait&) = delete;
    ScopedStoreLockWait& operator=(const ScopedStoreLockWait&) = delete;
};

}  // namespace zemtest
