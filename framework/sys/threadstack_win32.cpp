// Windows threads run only on stacks the system makes: no stack is mapped here, and the
// toolchain's POSIX threads make each thread's stack of the size asked for.
#include "framework/sys/threadstack_private.h"

namespace zem {

bool CallerStacksSupported() {
    return false;
}

void* MapThreadStack(std::size_t /*nSize*/) {
    return nullptr;
}

void UnmapThreadStack(void* /*pBase*/, std::size_t /*nSize*/) {}

void UseThreadStack(pthread_attr_t* attr, void* /*pBase*/, std::size_t nSize) {
    ::pthread_attr_setstacksize(attr, nSize);
}

}  // namespace zem
