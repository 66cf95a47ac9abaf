/*
 * Holds the parts of CSocket that need no platform-specific code, namely handing handles over and
 * reading the local port, plus the conversion of a socket address to text and port.
 */
#include "framework/sys/csocket.h"

#include "framework/sys/socketaddress_private.h"

#ifndef ZEM_PLATFORM_API
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace zem {

bool DescribeSocketAddress(const sockaddr_storage& addr, CString& rAddress, UINT& rPort) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
        rPort = ntohs(v6.sin6_port);
        // An IPv4 peer of a dual-stack socket arrives as a mapped IPv6 address, whose last four
        // bytes, 12 to 15, are the IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        }
    } else if (addr.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
        rPort = ntohs(v4.sin_port);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    } else {
        // Another family leaves both outputs untouched.
        return false;
    }
    rAddress = text;
    return true;
}

}  // namespace zem

BOOL CSocket::Attach(SOCKET hSocket) {
    // Attaching INVALID_SOCKET therefore just empties the object and returns FALSE.
    Close();
    m_hSocket = hSocket;
    return hSocket == INVALID_SOCKET ? FALSE : TRUE;
}

SOCKET CSocket::Detach() {
    const SOCKET h = m_hSocket;
    // Without this the destructor would close the handle the caller now owns.
    m_hSocket = INVALID_SOCKET;
    return h;
}

// The port sits at the same place in both families' addresses.
UINT CSocket::GetLocalPort() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (m_hSocket == INVALID_SOCKET || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}
