#include "framework/sys/acceptsharing.h"

namespace zem {

// The kernel wakes one thread waiting in accept() per connection, and shutdown() of a
// listening socket fails every accept() on it, waiting or to come.
bool AcceptsOnManyThreads() {
    return true;
}

}  // namespace zem
