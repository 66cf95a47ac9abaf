/*
 * Gives tests TCP clients, occupied ports and free ports on the local host. A LoopbackClient
 * connects in its constructor within a time limit and is switched to blocking afterwards; its
 * reads first wait in Readable, so a silent peer costs a timeout and not a hang. PortBlocker holds
 * a port, while FreePort looks for one by trial binds. The remaining functions probe what the host
 * can do, by making a socket or a connection and watching the result.
 */
#include "tests/support/loopback.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/socketcalls.h"
#include "tests/support/waituntil.h"

namespace zemtest {

namespace {

using namespace sockets;

// address as a socket address of its family; false for text that is no IP address.
bool ToAddress(const char* address, int port, sockaddr_storage& out, socklen_t& len) {
    // Both views below lie over this one storage, so clearing it also zeroes the fields that
    // neither branch sets.
    out = {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(out);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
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

// The port of a bound socket, 0 when none; the port sits at the same place in both
// versions' addresses.
int PortOf(SOCKET s) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (s == INVALID_SOCKET || ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}

}  // namespace

LoopbackClient::LoopbackClient(int port, int connectTimeoutMs, const char* address) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (!ToAddress(address, port, addr, len)) {
        return;
    }
    m_socket = OpenStream(addr.ss_family, false);
    if (m_socket == INVALID_SOCKET) {
        return;
    }
    bool connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    if (!connected && LastFailureWasConnectInProgress()) {
        // Becoming writable says only that the attempt has ended; SO_ERROR tells whether it
        // succeeded, 0 meaning connected.
        int error = 0;
        socklen_t errorLen = sizeof error;
        connected = Ready(m_socket, true, connectTimeoutMs) &&
                    ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &errorLen) == 0 &&
                    error == 0;
    }
    if (!connected) {
        // Leaves m_socket invalid, which is how Connected() reports the failure.
        Close();
        return;
    }
    SetBlocking(m_socket, true);
}

LoopbackClient::~LoopbackClient() {
    Close();
}

int LoopbackClient::LocalPort() const {
    return PortOf(m_socket);
}

void LoopbackClient::Close() {
    if (m_socket != INVALID_SOCKET) {
        CloseSocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

bool LoopbackClient::ShutDownSending() {
    return ::shutdown(m_socket, SD_SEND) == 0;
}

void LoopbackClient::Reset() {
    if (m_socket != INVALID_SOCKET) {
        // Linger switched on with a time of 0 makes the close drop unsent data and send a reset.
        const linger abort{1, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    }
    Close();
}

bool LoopbackClient::SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part: of 1000 bytes with 600 taken, the next round offers the last
        // 400.
        const int n = SendSome(m_socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool LoopbackClient::Readable(int timeoutMs) {
    return Ready(m_socket, false, timeoutMs);
}

std::string LoopbackClient::ReadUpTo(std::size_t n, int timeoutMs) {
    std::string data;
    // The timeout starts anew for each piece, so the whole call can last longer than timeoutMs.
    while (data.size() < n && Readable(timeoutMs)) {
        char buf[256];
        // Never asks for more than is still missing, so later bytes stay in the socket: for n =
        // 300, at most 256 and then the remaining 44.
        const int got = static_cast<int>(::recv(m_socket, buf, static_cast<int>(std::min(sizeof buf, n - data.size())), 0));
        if (got <= 0) {
            break;
        }
        data.append(buf, static_cast<std::size_t>(got));
    }
    return data;
}

bool LoopbackClient::ReadToEnd(std::string& data, int timeoutMs) {
    while (Readable(timeoutMs)) {
        char buf[256];
        const int got = static_cast<int>(::recv(m_socket, buf, sizeof buf, 0));
        // A failed read, such as a reset, counts as the end just as an orderly close does.
        if (got <= 0) {
            return true;
        }
        data.append(buf, static_cast<std::size_t>(got));
    }
    return false;
}

bool LoopbackClient::SeesClose(int timeoutMs) {
    if (!Readable(timeoutMs)) {
        return false;
    }
    char c;
    // When data arrived instead of a close, this takes one byte of it, which a later read will not
    // see.
    const int n = static_cast<int>(::recv(m_socket, &c, 1, 0));
    return n == 0 || (n < 0 && LastFailureWasReset());
}

bool LoopbackClient::SeesReset(int timeoutMs) {
    // A reset comes only as the answer to something sent, so the first send usually succeeds. Each
    // round sends one byte and gives the reset 50 ms to show up; an orderly end reads as 0, not as
    // an error, and leads to another round.
    return WaitUntil(
        [&] {
            const char byte = 'x';
            if (SendSome(m_socket, &byte, 1) != 1) {
                return true;
            }
            char in = 0;
            return Readable(50) && ::recv(m_socket, &in, 1, 0) < 0 && LastFailureWasReset();
        },
        timeoutMs);
}

PortBlocker::PortBlocker() {
    m_socket = OpenStream(AF_INET, true);
    // The port stays 0, which asks the system to pick one; PortOf reads back which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (m_socket != INVALID_SOCKET && ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(m_socket, 1) == 0) {
        m_port = PortOf(m_socket);
    }
}

PortBlocker::~PortBlocker() {
    Release();
}

void PortBlocker::Release() {
    if (m_socket != INVALID_SOCKET) {
        CloseSocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

namespace {

// Whether a listener on every address, of both IP versions where the host has IPv6, could
// take port now.
bool Bindable(int port) {
    for (const char* everywhere : {"::", "0.0.0.0"}) {
        sockaddr_storage addr{};
        socklen_t len = 0;
        ToAddress(everywhere, port, addr, len);
        const SOCKET s = OpenStream(addr.ss_family, true);
        if (s == INVALID_SOCKET) {
            continue;
        }
        const int v6Only = 0;
        if (addr.ss_family == AF_INET6) {
            ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6Only), sizeof v6Only);
        }
        const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
        CloseSocket(s);
        return bound;
    }
    return false;
}

}  // namespace

int FreePort() {
    static std::mutex mutex;
    static std::minstd_rand pick(std::random_device{}());
    static std::set<int> given;
    // Guards the generator and the set of ports already given, which all threads of the process
    // share.
    std::lock_guard lock(mutex);
    const auto [low, high] = EphemeralPorts();
    std::vector<int> ports;
    for (int port = 1024; port < 65536; ++port) {
        // With a system range of 32768 to 60999, the candidates are 1024 to 32767 and 61000 to
        // 65535.
        if ((port < low || port > high) && given.count(port) == 0) {
            ports.push_back(port);
        }
    }
    std::shuffle(ports.begin(), ports.end(), pick);
    for (const int port : ports) {
        if (Bindable(port)) {
            // Only a port handed out is recorded; one that was busy this time may be chosen by a
            // later call.
            given.insert(port);
            return port;
        }
    }
    return 0;
}

bool IsListening(int port) {
    // This is a real connection, closed on return, so the listener gets to see it.
    LoopbackClient probe(port);
    return probe.Connected();
}

bool HasIPv6Loopback() {
    const SOCKET s = OpenStream(AF_INET6, true);
    if (s == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    CloseSocket(s);
    return bound;
}

bool ResetsReachTheServer() {
    // The first answer is kept for the whole process, including the false given when the test
    // connection could not be set up.
    static const bool reach = [] {
        CSocket listener;
        if (!listener.Create(0, SOCK_STREAM_TYPE, kLoopbackV4) || !listener.Listen(1)) {
            return false;
        }
        // The connection completes in the listener's backlog, so one thread can connect first and
        // accept afterwards.
        LoopbackClient client(static_cast<int>(listener.GetLocalPort()));
        CSocket served;
        if (!client.Connected() || !listener.Accept(served)) {
            return false;
        }
        client.Reset();
        char byte = 0;
        return served.Receive(&byte, 1) == SOCKET_ERROR;
    }();
    return reach;
}

}  // namespace zemtest
