#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zemtest {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

LoopbackClient::LoopbackClient(int port, int connectTimeoutMs) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        return;
    }
    const sockaddr_in addr = Loopback(port);
    bool connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{m_fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        connected = ::poll(&p, 1, connectTimeoutMs) == 1 &&
                    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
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
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    Close();
}

bool LoopbackClient::SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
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
    return ::poll(&p, 1, timeoutMs) == 1;
}

bool LoopbackClient::SeesClose(int timeoutMs) {
    if (!Readable(timeoutMs)) {
        return false;
    }
    char c;
    const ssize_t n = ::recv(m_fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool IsListening(int port) {
    LoopbackClient probe(port);
    return probe.Connected();
}

}  // namespace zemtest
