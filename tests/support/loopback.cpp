/*
 * Provides TCP clients, a port-occupying listener and port probes for server tests on plain
 * sockets. A LoopbackClient owns one descriptor, and m_fd being -1 is its whole "not connected"
 * state: failed connects, Close and Reset all end there. FreePort combines the kernel's ephemeral
 * range, a trial bind and a record of ports already given out. IsListening is simply a client that
 * connects and leaves.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zemtest {

namespace {

// address as a socket address of its family; false for text that is no IP address.
bool ToAddress(const char* address, int port, sockaddr_storage& out, socklen_t& len) {
    out = {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(out);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
    // v4 and v6 are views of the same storage, so the family and length of whichever parse
    // succeeds tell the caller how to read it.
    if (::inet_pton(AF_INET, address, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof v4;
        return true;
    }
    if (::inet_pton(AF_INET6, address, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof v6;
        return true;
    }
    return false;
}

}  // namespace

LoopbackClient::LoopbackClient(int port, int connectTimeoutMs, const char* address) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (!ToAddress(address, port, addr, len)) {
        return;
    }
    // Non-blocking just for the connect, so that poll can limit the wait; the flag is cleared once
    // connected, and later sends block as usual.
    m_fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        return;
    }
    bool connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    if (!connected && errno == EINPROGRESS) {
        // The socket becomes writable when the attempt ends, whether it worked or not, so SO_ERROR
        // has to tell which.
        pollfd p{m_fd, POLLOUT, 0};
        int error = 0;
        socklen_t errorLen = sizeof error;
        connected = ::poll(&p, 1, connectTimeoutMs) == 1 &&
                    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &errorLen) == 0 && error == 0;
    }
    if (!connected) {
        Close();
        return;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

LoopbackClient::~LoopbackClient() {
    Close();
}

int LoopbackClient::LocalPort() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    // sin_port and sin6_port sit at the same offset, so this reads the port of either family.
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}

void LoopbackClient::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool LoopbackClient::ShutDownSending() {
    return ::shutdown(m_fd, SHUT_WR) == 0;
}

void LoopbackClient::Reset() {
    if (m_fd >= 0) {
        // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    Close();
}

bool LoopbackClient::SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A single send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // broken connection into an error return instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool LoopbackClient::Readable(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    // The end of the stream, a hang-up or an error counts as readable too, which SeesClose relies
    // on. Without a connection poll ignores the descriptor -1, and the result is false after the
    // timeout.
    return ::poll(&p, 1, timeoutMs) == 1;
}

bool LoopbackClient::SeesClose(int timeoutMs) {
    if (!Readable(timeoutMs)) {
        return false;
    }
    char c;
    // Data that arrived before the close gives false, and one byte of it is consumed.
    const ssize_t n = ::recv(m_fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

PortBlocker::PortBlocker() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // The port stays 0, so bind lets the system choose one, and getsockname then reads it back.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 1) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_port = ntohs(addr.sin_port);
    }
}

PortBlocker::~PortBlocker() {
    Release();
}

void PortBlocker::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {

// The ports the kernel picks itself, for connecting clients and binds to port 0.
std::pair<int, int> EphemeralPorts() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    // These values stand when the file cannot be opened.
    int low = 32768;
    int high = 60999;
    range >> low >> high;
    return {low, high};
}

// Whether a listener on every address, of both IP versions where the host has IPv6, could
// take port now.
bool Bindable(int port) {
    for (const char* everywhere : {"::", "0.0.0.0"}) {
        sockaddr_storage addr{};
        socklen_t len = 0;
        ToAddress(everywhere, port, addr, len);
        const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            // No socket of this family can be made, so the other one is tried; the first family
            // that gives a socket decides the answer.
            continue;
        }
        // With IPV6_V6ONLY off, binding "::" claims the port for IPv4 as well, so one bind tests
        // both.
        const int v6Only = 0;
        if (addr.ss_family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        }
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
        ::close(fd);
        return bound;
    }
    return false;
}

}  // namespace

int FreePort() {
    // The lock covers both the generator and the set of ports given out, so threads calling at
    // once get different ports.
    static std::mutex mutex;
    static std::minstd_rand pick(std::random_device{}());
    static std::set<int> given;
    std::lock_guard lock(mutex);
    const auto [low, high] = EphemeralPorts();
    std::vector<int> ports;
    // Ports below 1024 usually need privileges. With a range of 32768 to 60999 the candidates are
    // 1024 to 32767 and 61000 to 65535.
    for (int port = 1024; port < 65536; ++port) {
        if ((port < low || port > high) && given.count(port) == 0) {
            ports.push_back(port);
        }
    }
    std::shuffle(ports.begin(), ports.end(), pick);
    for (const int port : ports) {
        // The trial socket is closed again before the port is returned, so the caller still has to
        // bind it.
        if (Bindable(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

bool IsListening(int port) {
    // This makes a real connection, so a server that is listening sees a client come and go.
    LoopbackClient probe(port);
    return probe.Connected();
}

bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // IPv6 sockets may work on a host that has no ::1 address, so binding to it, with port 0, is
    // the actual test.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

}  // namespace zemtest
