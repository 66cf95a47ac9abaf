#include "framework/sys/acceptsharing.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace zem {

// The kernel wakes one thread waiting in accept() per connection, and shutdown() of a
// listening socket fails every accept() on it, waiting or to come.
bool AcceptsOnManyThreads() {
    return true;
}

// Linux applies a socket's receive timeout to accept() as well, and a socket that accept()
// makes starts as a copy of the listener, the timeout included.
bool LimitAcceptWait(SOCKET hListen, std::chrono::milliseconds maxWait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(maxWait);
    const timeval limit{static_cast<time_t>(seconds.count()),
                        static_cast<suseconds_t>(std::chrono::microseconds(maxWait - seconds).count())};
    return ::setsockopt(hListen, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

void ClearAcceptWaitLimit(SOCKET hConnection) {
    const timeval none{};
    ::setsockopt(hConnection, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
}

}  // namespace zem
