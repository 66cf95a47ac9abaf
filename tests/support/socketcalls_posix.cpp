/*
 * Backs the loopback aids with Linux's socket calls. The functions that judge a failure read
 * errno, so they must be called right after the call that failed, before another one can change
 * it.
 */
#include "tests/support/socketcalls.h"

#include "tests/support/loopback.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

namespace zemtest::sockets {

// Both flags go into the one call, so no program started from another thread can inherit the
// socket in between.
SOCKET OpenStream(int family, bool blocking) {
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
}

void SetBlocking(SOCKET s, bool blocking) {
    const int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void CloseSocket(SOCKET s) {
    ::close(s);
}

bool Ready(SOCKET s, bool forWriting, int timeoutMs) {
    pollfd p{s, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    // An error or a hang-up on the socket also counts as ready; a timeout and a failed poll both
    // give false.
    return ::poll(&p, 1, timeoutMs) == 1;
}

int SendSome(SOCKET s, const char* data, int size) {
    return static_cast<int>(::send(s, data, static_cast<std::size_t>(size), MSG_NOSIGNAL));
}

bool LastFailureWasConnectInProgress() {
    return errno == EINPROGRESS;
}

bool LastFailureWasReset() {
    return errno == ECONNRESET || errno == EPIPE;
}

std::pair<int, int> EphemeralPorts() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    int high = 60999;
    // When the file cannot be opened, the extraction leaves both preset bounds alone.
    range >> low >> high;
    return {low, high};
}

}  // namespace zemtest::sockets

namespace zemtest {

int TruncatingReceiveFlag() {
    // With this flag Linux drops the bytes received on a TCP socket instead of copying them out.
    return MSG_TRUNC;
}

bool SaysPortInUse(int error) {
    return error == EADDRINUSE;
}

bool InheritedByPrograms(SOCKET s) {
    return (::fcntl(s, F_GETFD) & FD_CLOEXEC) == 0;
}

bool BrokenPipeSignalEndsTheProcess() {
    // Changes the process, not just asks: SIGPIPE is set back to its default action, which ends
    // it.
    return std::signal(SIGPIPE, SIG_DFL) != SIG_ERR;
}

bool HasReadAll(SOCKET s, std::uint64_t total) {
    tcp_info info{};
    socklen_t len = sizeof info;
    int queued = -1;
    if (::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || ::ioctl(s, SIOCINQ, &queued) != 0) {
        return false;
    }
    // Both halves are needed: for a total of 1000, having received 1000 with 24 still queued is
    // not enough, and an empty queue alone may mean that bytes are still under way.
    return info.tcpi_bytes_received >= total && queued == 0;
}

}  // namespace zemtest
