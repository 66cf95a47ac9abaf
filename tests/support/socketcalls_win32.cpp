/*
 * Backs the loopback aids with Winsock. The functions that judge a failed call ask
 * WSAGetLastError, which holds the calling thread's last error, so they must follow that call
 * directly and on the same thread. SaysPortInUse instead takes an errno value from its caller.
 */
#include "tests/support/socketcalls.h"

#include <cerrno>

#include "tests/support/loopback.h"

namespace zemtest::sockets {

// Winsock's own sockets are never inherited unless asked for; WSA_FLAG_NO_HANDLE_INHERIT
// says so for the handle itself.
SOCKET OpenStream(int family, bool blocking) {
    AfxSocketInit();
    const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET && !blocking) {
        // A new socket blocks, so only the other mode needs this step.
        SetBlocking(s, false);
    }
    return s;
}

void SetBlocking(SOCKET s, bool blocking) {
    // FIONBIO takes the opposite sense: nonzero turns blocking off.
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
}

void CloseSocket(SOCKET s) {
    ::closesocket(s);
}

bool Ready(SOCKET s, bool forWriting, int timeoutMs) {
    WSAPOLLFD p{s, static_cast<short>(forWriting ? POLLWRNORM : POLLRDNORM), 0};
    return ::WSAPoll(&p, 1, timeoutMs) == 1;
}

int SendSome(SOCKET s, const char* data, int size) {
    // No flag is needed here, as Windows raises no signal for a broken connection.
    return ::send(s, data, size, 0);
}

bool LastFailureWasConnectInProgress() {
    // Winsock reports a pending connect with the code it uses for any call that would block, so
    // the answer has meaning only after a connect.
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

bool LastFailureWasReset() {
    const int error = ::WSAGetLastError();
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN;
}

// Windows' default dynamic range (netsh int ipv4 show dynamicport tcp).
std::pair<int, int> EphemeralPorts() {
    return {49152, 65535};
}

}  // namespace zemtest::sockets

namespace zemtest {

int TruncatingReceiveFlag() {
    // Winsock has no flag that drops received bytes, so a receive with this value copies them as
    // usual.
    return 0;
}

bool SaysPortInUse(int error) {
    // Windows refuses a bind with an access error when another socket holds the port for exclusive
    // use.
    return error == EADDRINUSE || error == EACCES;
}

bool InheritedByPrograms(SOCKET s) {
    DWORD flags = 0;
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

bool BrokenPipeSignalEndsTheProcess() {
    return true;
}

bool HasReadAll(SOCKET s, std::uint64_t) {
    u_long queued = 0;
    // Judges by the unread bytes alone; the total plays no part here.
    return ::ioctlsocket(s, FIONREAD, &queued) == 0 && queued == 0;
}

}  // namespace zemtest
