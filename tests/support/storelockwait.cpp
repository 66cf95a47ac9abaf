/*
 * Sets the store's lock wait and afterwards the default, so an inner object does not bring back an
 * outer one's wait.
 */
#include "tests/support/storelockwait.h"

#include "framework/sys/registrywait.h"

namespace zemtest {

ScopedStoreLockWait::ScopedStoreLockWait(std::chrono::milliseconds wait) {
    zem::SetStoreLockWait(wait);
}

ScopedStoreLockWait::~ScopedStoreLockWait() {
    zem::SetStoreLockWait(zem::kDefaultStoreLockWait);
}

}  // namespace zemtest
