#include "framework/sys/csocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "framework/core/initfailure.h"
#include "framework/sys/socketaddress_private.h"

namespace {

// Every connection holds a descriptor, and a session starts programs with a soft limit of
// 1,024 under a far higher hard one. Raising it is safe because nothing in the process
// waits with select(), which cannot take a descriptor past 1,023: this framework waits in
// the calls themselves, and Qt's event loops and libdbus poll.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

BOOL AfxSocketInit() {
    if (zem::InitFailureRequested("sockets")) {
        return FALSE;
    }
    static std::once_flag raised;
    std::call_once(raised, RaiseDescriptorLimit);
    return TRUE;
}

CSocket::~CSocket() {
    Close();
}

namespace {

// A bound stream socket, or -1 with errno set. dualStack lets an IPv6 socket take IPv4
// connections as well (as IPv4-mapped addresses), whatever the host's default.
int OpenBound(const sockaddr* addr, socklen_t len, bool dualStack) {
    const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A stopped server's port must be free again at once, not after TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int off = 0;
    if ((dualStack && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
        ::bind(fd, addr, len) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Whether an IPv6 socket failed only because the host has no IPv6 at all.
bool NoIPv6(int error) {
    return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL;
}

}  // namespace

BOOL CSocket::Create(UINT nSocketPort, int nSocketType, const char* lpszSocketAddress) {
    Close();
    if (nSocketType != SOCK_STREAM_TYPE) {
        errno = EINVAL;
        return FALSE;
    }
    const auto port = htons(static_cast<std::uint16_t>(nSocketPort & 0xFFFFu));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = port;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = port;
    v6.sin6_addr = in6addr_any;
    int fd = -1;
    if (lpszSocketAddress == nullptr) {
        fd = OpenBound(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, true);
        if (fd < 0 && NoIPv6(errno)) {
            fd = OpenBound(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, false);
        }
    } else if (::inet_pton(AF_INET, lpszSocketAddress, &v4.sin_addr) == 1) {
        fd = OpenBound(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, false);
    } else if (::inet_pton(AF_INET6, lpszSocketAddress, &v6.sin6_addr) == 1) {
        fd = OpenBound(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, false);
    } else {
        errno = EINVAL;
    }
    if (fd < 0) {
        return FALSE;
    }
    m_hSocket = fd;
    return TRUE;
}

BOOL CSocket::Listen(int nConnectionBacklog) {
    if (m_hSocket == INVALID_SOCKET) {
        errno = EBADF;
        return FALSE;
    }
    return ::listen(m_hSocket, nConnectionBacklog) == 0 ? TRUE : FALSE;
}

BOOL CSocket::Accept(CSocket& rConnectedSocket) {
    if (m_hSocket == INVALID_SOCKET || rConnectedSocket.m_hSocket != INVALID_SOCKET) {
        errno = EBADF;
        return FALSE;
    }
    for (;;) {
        const int fd = ::accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            rConnectedSocket.m_hSocket = fd;
            return TRUE;
        }
        if (errno != EINTR) {
            return FALSE;
        }
    }
}

int CSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
    if (m_hSocket == INVALID_SOCKET || nBufLen < 0) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    for (;;) {
        const ssize_t n = ::recv(m_hSocket, lpBuf, static_cast<std::size_t>(nBufLen), nFlags);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return SOCKET_ERROR;
        }
    }
}

int CSocket::Discard(int nMaxBytes) {
    // Shared by every caller and never read: with MSG_TRUNC the kernel drops the bytes of a
    // stream socket without writing them here. It is as long as any length passed, since
    // the sanitizers' receive counts that many bytes as written.
    static char sink[kMaxDiscardLength];
    if (nMaxBytes <= 0) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    return Receive(sink, std::min(nMaxBytes, kMaxDiscardLength), MSG_TRUNC);
}

int CSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
    if (m_hSocket == INVALID_SOCKET || nBufLen < 0) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    const char* p = static_cast<const char*>(lpBuf);
    int left = nBufLen;
    while (left > 0) {
        const ssize_t n = ::send(m_hSocket, p, static_cast<std::size_t>(left), nFlags | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SOCKET_ERROR;
        }
        p += n;
        left -= static_cast<int>(n);
    }
    return nBufLen;
}

BOOL CSocket::ShutDown(int nHow) {
    if (m_hSocket == INVALID_SOCKET) {
        errno = EBADF;
        return FALSE;
    }
    const int how = nHow == SD_RECEIVE ? SHUT_RD : nHow == SD_SEND ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(m_hSocket, how) == 0 ? TRUE : FALSE;
}

BOOL CSocket::IsShutDownForSending() const {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (m_hSocket == INVALID_SOCKET || ::getsockopt(m_hSocket, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) {
        return FALSE;
    }
    switch (info.tcpi_state) {
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSING:
    case TCP_LAST_ACK:
        return TRUE;
    default:
        return FALSE;
    }
}

void CSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) {
        ::close(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

BOOL CSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket == INVALID_SOCKET) {
        errno = EBADF;
        return FALSE;
    }
    if (::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return FALSE;
    }
    if (!zem::DescribeSocketAddress(addr, rPeerAddress, rPeerPort)) {
        errno = EAFNOSUPPORT;
        return FALSE;
    }
    return TRUE;
}
