#include "framework/sys/csocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/core/initfailure.h"

BOOL AfxSocketInit() {
    return zem::InitFailureRequested("sockets") ? FALSE : TRUE;
}

CSocket::~CSocket() {
    Close();
}

BOOL CSocket::Create(UINT nSocketPort, int nSocketType, const char* lpszSocketAddress) {
    Close();
    if (nSocketType != SOCK_STREAM_TYPE) {
        errno = EINVAL;
        return FALSE;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return FALSE;
    }
    // A stopped server's port must be free again at once, not after TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(nSocketPort & 0xFFFFu));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (lpszSocketAddress != nullptr && ::inet_pton(AF_INET, lpszSocketAddress, &addr.sin_addr) != 1) {
        ::close(fd);
        errno = EINVAL;
        return FALSE;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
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

BOOL CSocket::Attach(SOCKET hSocket) {
    Close();
    m_hSocket = hSocket;
    return hSocket == INVALID_SOCKET ? FALSE : TRUE;
}

SOCKET CSocket::Detach() {
    const SOCKET h = m_hSocket;
    m_hSocket = INVALID_SOCKET;
    return h;
}

UINT CSocket::GetLocalPort() const {
    if (m_hSocket == INVALID_SOCKET) {
        return 0;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}
