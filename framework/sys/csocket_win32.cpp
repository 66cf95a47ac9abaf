#include "framework/sys/csocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "framework/core/initfailure.h"
#include "framework/core/platformapi.h"
#include "framework/sys/socketaddress_private.h"

// After the system's headers that platformapi.h brings: the accept extension's declarations.
#include <mswsock.h>

// Winsock's shutdown wakes nothing that is blocked on the socket (a listening socket even
// refuses it), and only closesocket would, which the owner alone may call. So a blocking
// call waits for the system together with a wake-up event of the handle's own that ShutDown
// sets from any thread. Both events live in a table keyed by the handle, since a connection
// moves between threads as its bare handle.
//
// A connection receives through an overlapped receive, which completes at once when data
// is there and otherwise waits in the system for it, as a blocking receive does: one call
// to the system for each receive where trying, waiting for a readiness event, reading and
// resetting it would take four (under Wine, each a round trip to its server). A send works
// in event-select mode: it tries its operation, and while the system answers "would block"
// it waits for the socket's network event. A listener
// instead accepts through the overlapped accept extension and waits for that accept's
// completion, never for FD_ACCEPT, which can be lost: FD_ACCEPT may stay recorded for a
// connection that an accept already took (it is raised again whenever a connection is still
// queued at an accept), and once the accept that follows such a stale record finds nothing,
// Wine raises FD_ACCEPT no more, not even for a fresh WSAEventSelect, until an accept
// succeeds, which nothing then tries. A pending accept takes the next connection itself.

namespace {

constexpr long kConnectionEvents = FD_WRITE | FD_CLOSE;
// A listener's handle is registered for no network events: its event tells the completion
// of its pending accept.
constexpr long kNoEvents = 0;

// One direction of a handle: whether it has been shut down, and the event that tells a call
// blocked in that direction. The events stay set once set, so each direction has its own:
// a receive must not be woken again and again by a shutdown for sending.
struct Direction {
    HANDLE wake = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> shut{false};

    Direction() = default;
    ~Direction() {
        if (wake != nullptr) {
            ::CloseHandle(wake);
        }
    }
    Direction(const Direction&) = delete;
    Direction& operator=(const Direction&) = delete;

    void ShutDown() {
        shut.store(true);
        ::SetEvent(wake);
    }
};

// What accepting on a listener needs, looked up at its first accept: the extension's entry
// (the system gives it per provider) and the address family of the sockets it hands over.
struct Acceptor {
    LPFN_ACCEPTEX acceptEx = nullptr;
    int family = AF_UNSPEC;
};

struct SocketWake {
    // The connection's network events, or the completion of the listener's pending accept.
    WSAEVENT network = ::WSACreateEvent();
    // The completion of the connection's pending receive.
    WSAEVENT received = ::WSACreateEvent();
    // Accept waits in the receiving direction.
    Direction receiving;
    Direction sending;
    // Set by the listener's first accept; only the thread that accepts uses it.
    Acceptor acceptor;

    SocketWake() = default;
    ~SocketWake() {
        for (const WSAEVENT event : {network, received}) {
            if (event != WSA_INVALID_EVENT) {
                ::WSACloseEvent(event);
            }
        }
    }
    SocketWake(const SocketWake&) = delete;
    SocketWake& operator=(const SocketWake&) = delete;

    bool Valid() const {
        return network != WSA_INVALID_EVENT && received != WSA_INVALID_EVENT && receiving.wake != nullptr &&
               sending.wake != nullptr;
    }
};

struct WakeTable {
    std::mutex mutex;
    std::map<SOCKET, std::shared_ptr<SocketWake>> entries;
};

WakeTable& Table() {
    static WakeTable table;
    return table;
}

// errno as the POSIX backend leaves it, from Winsock's own code, so that callers read one
// error convention on both platforms.
int ErrnoFromWinsock(int error) {
    switch (error) {
    case WSAECONNRESET:
        return ECONNRESET;
    case WSAECONNABORTED:
        return ECONNABORTED;
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAENOTCONN:
        return ENOTCONN;
    case WSAESHUTDOWN:
        return EPIPE;
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    case WSAEADDRINUSE:
        return EADDRINUSE;
    case WSAEADDRNOTAVAIL:
        return EADDRNOTAVAIL;
    case WSAEAFNOSUPPORT:
        return EAFNOSUPPORT;
    case WSAEPROTONOSUPPORT:
        return EPROTONOSUPPORT;
    case WSAEACCES:
        return EACCES;
    case WSAEINVAL:
        return EINVAL;
    case WSAENOTSOCK:
        return EBADF;
    case WSAEMFILE:
        return EMFILE;
    case WSAENOBUFS:
        return ENOBUFS;
    case WSAENETDOWN:
        return ENETDOWN;
    case WSAENETRESET:
        return ENETRESET;
    case WSAEHOSTUNREACH:
        return EHOSTUNREACH;
    case WSAENETUNREACH:
        return ENETUNREACH;
    case WSAEINTR:
        return EINTR;
    default:
        return EIO;
    }
}

void SetSocketError(int error) {
    ::WSASetLastError(error);
    errno = ErrnoFromWinsock(error);
}

void SetErrnoFromLastError() {
    errno = ErrnoFromWinsock(::WSAGetLastError());
}

bool StartWinsock() {
    // Winsock counts its start-ups; the one made here stays for the process's life.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A fresh wake-up for a handle just made, in event-select mode for events (unless none).
// Replaces what a closed handle of the same value may have left behind.
bool Register(SOCKET s, long events) {
    auto entry = std::make_shared<SocketWake>();
    if (!entry->Valid() || (events != kNoEvents && ::WSAEventSelect(s, entry->network, events) != 0)) {
        return false;
    }
    WakeTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.entries[s] = std::move(entry);
    return true;
}

std::shared_ptr<SocketWake> Find(SOCKET s) {
    WakeTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.entries.find(s);
    return it == table.entries.end() ? nullptr : it->second;
}

// The wake-up of a handle that came from elsewhere (attached) is made on first use. Null,
// with the error set, when it cannot be made.
std::shared_ptr<SocketWake> FindOrRegister(SOCKET s, long events) {
    if (auto entry = Find(s)) {
        return entry;
    }
    if (Register(s, events)) {
        return Find(s);
    }
    SetErrnoFromLastError();
    return nullptr;
}

void Unregister(SOCKET s) {
    std::shared_ptr<SocketWake> entry;
    WakeTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (const auto it = table.entries.find(s); it != table.entries.end()) {
        entry = std::move(it->second);
        table.entries.erase(it);
    }
}

enum class Wait { Ready, ShutDown, Failed };

// Waits until the socket has a network event or the handle is shut down in direction.
Wait WaitFor(SOCKET s, SocketWake& wake, const Direction& direction) {
    const HANDLE handles[2] = {direction.wake, wake.network};
    const DWORD result = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) {
        return Wait::ShutDown;
    }
    if (result != WAIT_OBJECT_0 + 1) {
        SetSocketError(WSAEINVAL);
        return Wait::Failed;
    }
    WSANETWORKEVENTS events{};
    // Resets the network event; the next try of the operation re-arms it.
    ::WSAEnumNetworkEvents(s, wake.network, &events);
    return Wait::Ready;
}

enum class Step { Done, WouldBlock };

// A blocking call in direction: tries attempt until it is done (Ready), waiting while the
// system answers "would block"; ShutDown once the direction is shut down, before or while
// waiting.
template <class Attempt>
Wait Blocking(SOCKET s, SocketWake& wake, const Direction& direction, Attempt attempt) {
    for (;;) {
        if (direction.shut.load()) {
            return Wait::ShutDown;
        }
        if (attempt() == Step::Done) {
            return Wait::Ready;
        }
        if (const Wait waited = WaitFor(s, wake, direction); waited != Wait::Ready) {
            return waited;
        }
    }
}

// Done for a result, Done with the error set for a failure, WouldBlock to wait.
Step Failed() {
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        return Step::WouldBlock;
    }
    SetSocketError(error);
    return Step::Done;
}

bool IsListening(SOCKET s) {
    BOOL listening = FALSE;
    int len = sizeof listening;
    return ::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &len) == 0 && listening;
}

SOCKET OpenBound(const sockaddr* addr, int len, bool dualStack) {
    const SOCKET s = ::WSASocketW(addr->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        SetErrnoFromLastError();
        return INVALID_SOCKET;
    }
    // Only this socket may hold its port: SO_REUSEADDR would let another program bind a
    // port in use here.
    const BOOL on = TRUE;
    const DWORD off = 0;
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        (dualStack &&
         ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off) != 0) ||
        ::bind(s, addr, len) != 0 || !Register(s, kNoEvents)) {
        const int saved = ::WSAGetLastError();
        Unregister(s);
        ::closesocket(s);
        SetSocketError(saved != 0 ? saved : WSAENOBUFS);
        return INVALID_SOCKET;
    }
    return s;
}

bool NoIPv6(int error) {
    return error == WSAEAFNOSUPPORT || error == WSAEPROTONOSUPPORT || error == WSAEADDRNOTAVAIL;
}

// Fills acceptor at a listener's first accept and puts the listener in non-blocking mode;
// false, with the error set, when the system offers no accept extension for it.
bool ReadyToAccept(SOCKET listener, Acceptor& acceptor) {
    if (acceptor.acceptEx != nullptr) {
        return true;
    }
    sockaddr_storage local{};
    int len = sizeof local;
    GUID id = WSAID_ACCEPTEX;
    LPFN_ACCEPTEX function = nullptr;
    DWORD size = 0;
    u_long nonBlocking = 1;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        ::ioctlsocket(listener, FIONBIO, &nonBlocking) != 0 ||
        ::WSAIoctl(listener, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &size,
                   nullptr, nullptr) != 0) {
        SetErrnoFromLastError();
        return false;
    }
    acceptor.acceptEx = function;
    acceptor.family = local.ss_family;
    return true;
}

// Waits for the overlapped operation pending on s to complete, or for wake, which cancels
// it and waits for it to end, so that nothing is left writing into the caller's buffers.
// The operation's result, as WSAGetOverlappedResult gives it.
BOOL AwaitPending(SOCKET s, HANDLE wake, OVERLAPPED& pending, DWORD& transferred, DWORD& flags) {
    const HANDLE handles[2] = {wake, pending.hEvent};
    if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        ::CancelIoEx(reinterpret_cast<HANDLE>(s), &pending);
    }
    return ::WSAGetOverlappedResult(s, &pending, &transferred, TRUE, &flags);
}

// Takes the next connection of listener into a socket made for it, waiting for the accept
// to complete or for the listener to be shut down. The new socket, or INVALID_SOCKET with
// the error set.
SOCKET AcceptPending(SOCKET listener, SocketWake& wake) {
    const SOCKET s = ::WSASocketW(wake.acceptor.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        SetErrnoFromLastError();
        return INVALID_SOCKET;
    }
    // Room for both addresses, as the extension requires; nothing reads them here.
    constexpr DWORD kAddressRoom = sizeof(sockaddr_storage) + 16;
    char addresses[2 * kAddressRoom];
    OVERLAPPED pending{};
    pending.hEvent = wake.network;
    ::WSAResetEvent(wake.network);
    DWORD received = 0;
    BOOL done = wake.acceptor.acceptEx(listener, s, addresses, 0, kAddressRoom, kAddressRoom, &received, &pending);
    int error = done ? 0 : ::WSAGetLastError();
    if (!done && error == WSA_IO_PENDING) {
        DWORD flags = 0;
        done = AwaitPending(listener, wake.receiving.wake, pending, received, flags);
        error = done ? 0 : ::WSAGetLastError();
    }
    // A connection that arrived as the listener was shut down is not handed out: the caller
    // asked the accept to end.
    if (done && wake.receiving.shut.load()) {
        done = FALSE;
        error = WSAEINVAL;
    }
    // The accepted socket takes the listener's properties, which getpeername needs.
    if (done && ::setsockopt(s, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listener),
                             sizeof listener) != 0) {
        done = FALSE;
        error = ::WSAGetLastError();
    }
    if (!done) {
        ::closesocket(s);
        SetSocketError(error);
        return INVALID_SOCKET;
    }
    return s;
}

// A receive of up to nBufLen bytes into lpBuf that waits for data or for the receiving
// direction to be shut down, which cancels it. The bytes received (0 at the end of the data
// or after a shutdown), or SOCKET_ERROR with the error set.
int ReceivePending(SOCKET s, SocketWake& wake, void* lpBuf, int nBufLen, int nFlags) {
    if (wake.receiving.shut.load()) {
        return 0;
    }
    WSABUF buffer{static_cast<ULONG>(nBufLen), static_cast<char*>(lpBuf)};
    DWORD flags = static_cast<DWORD>(nFlags);
    DWORD received = 0;
    OVERLAPPED pending{};
    pending.hEvent = wake.received;
    if (::WSARecv(s, &buffer, 1, &received, &flags, &pending, nullptr) == 0) {
        return static_cast<int>(received);
    }
    int error = ::WSAGetLastError();
    if (error == WSA_IO_PENDING) {
        if (AwaitPending(s, wake.receiving.wake, pending, received, flags)) {
            return static_cast<int>(received);
        }
        error = ::WSAGetLastError();
        // Cancelled, or failed as the shutdown took the connection down under it.
        if (wake.receiving.shut.load()) {
            return 0;
        }
    }
    SetSocketError(error);
    return SOCKET_ERROR;
}

// The next connection of listener: one already queued at once, as a plain accept takes it
// (the overlapped accept would cost a socket and a wait for its completion each time), else
// the one a pending accept takes once it comes.
SOCKET AcceptOne(SOCKET listener, SocketWake& wake) {
    const SOCKET queued = ::accept(listener, nullptr, nullptr);
    if (queued != INVALID_SOCKET) {
        ::SetHandleInformation(reinterpret_cast<HANDLE>(queued), HANDLE_FLAG_INHERIT, 0);
        return queued;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        SetErrnoFromLastError();
        return INVALID_SOCKET;
    }
    return AcceptPending(listener, wake);
}

}  // namespace

BOOL AfxSocketInit() {
    if (zem::InitFailureRequested("sockets")) {
        return FALSE;
    }
    return StartWinsock() ? TRUE : FALSE;
}

CSocket::~CSocket() {
    Close();
}

BOOL CSocket::Create(UINT nSocketPort, int nSocketType, const char* lpszSocketAddress) {
    Close();
    if (!StartWinsock()) {
        SetSocketError(WSANOTINITIALISED);
        return FALSE;
    }
    if (nSocketType != SOCK_STREAM_TYPE) {
        SetSocketError(WSAEINVAL);
        return FALSE;
    }
    const auto port = ::htons(static_cast<u_short>(nSocketPort & 0xFFFFu));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = port;
    v4.sin_addr.s_addr = ::htonl(INADDR_ANY);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = port;
    v6.sin6_addr = in6addr_any;
    SOCKET s = INVALID_SOCKET;
    if (lpszSocketAddress == nullptr) {
        s = OpenBound(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, true);
        if (s == INVALID_SOCKET && NoIPv6(::WSAGetLastError())) {
            s = OpenBound(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, false);
        }
    } else if (::inet_pton(AF_INET, lpszSocketAddress, &v4.sin_addr) == 1) {
        s = OpenBound(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, false);
    } else if (::inet_pton(AF_INET6, lpszSocketAddress, &v6.sin6_addr) == 1) {
        s = OpenBound(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, false);
    } else {
        SetSocketError(WSAEINVAL);
    }
    if (s == INVALID_SOCKET) {
        return FALSE;
    }
    m_hSocket = s;
    return TRUE;
}

BOOL CSocket::Listen(int nConnectionBacklog) {
    if (m_hSocket == INVALID_SOCKET) {
        SetSocketError(WSAENOTSOCK);
        return FALSE;
    }
    if (::listen(m_hSocket, nConnectionBacklog) != 0) {
        SetErrnoFromLastError();
        return FALSE;
    }
    return TRUE;
}

BOOL CSocket::Accept(CSocket& rConnectedSocket) {
    if (m_hSocket == INVALID_SOCKET || rConnectedSocket.m_hSocket != INVALID_SOCKET) {
        SetSocketError(WSAENOTSOCK);
        return FALSE;
    }
    const auto wake = FindOrRegister(m_hSocket, kNoEvents);
    if (!wake || !ReadyToAccept(m_hSocket, wake->acceptor)) {
        return FALSE;
    }
    if (wake->receiving.shut.load()) {
        SetSocketError(WSAEINVAL);
        return FALSE;
    }
    const SOCKET s = AcceptOne(m_hSocket, *wake);
    if (s == INVALID_SOCKET) {
        return FALSE;
    }
    if (!Register(s, kConnectionEvents)) {
        const int saved = ::WSAGetLastError();
        ::closesocket(s);
        SetSocketError(saved != 0 ? saved : WSAENOBUFS);
        return FALSE;
    }
    rConnectedSocket.m_hSocket = s;
    return TRUE;
}

int CSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
    if (m_hSocket == INVALID_SOCKET || nBufLen < 0) {
        SetSocketError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    const auto wake = FindOrRegister(m_hSocket, kConnectionEvents);
    if (!wake) {
        return SOCKET_ERROR;
    }
    // A receive ended by a shutdown reads as the end of the data, as on every platform.
    return ReceivePending(m_hSocket, *wake, lpBuf, nBufLen, nFlags);
}

int CSocket::Discard(int nMaxBytes) {
    // Winsock has no receive that drops a stream's bytes without copying them, so they are
    // copied here, into one buffer that every caller shares since nothing reads it.
    static char sink[kMaxDiscardLength];
    if (nMaxBytes <= 0) {
        SetSocketError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    return Receive(sink, std::min(nMaxBytes, kMaxDiscardLength));
}

int CSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
    if (m_hSocket == INVALID_SOCKET || nBufLen < 0) {
        SetSocketError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    const auto wake = FindOrRegister(m_hSocket, kConnectionEvents);
    if (!wake) {
        return SOCKET_ERROR;
    }
    const char* p = static_cast<const char*>(lpBuf);
    int left = nBufLen;
    bool failed = false;
    const Wait result = Blocking(m_hSocket, *wake, wake->sending, [&] {
        while (left > 0) {
            const int n = ::send(m_hSocket, p, left, nFlags);
            if (n < 0) {
                const Step step = Failed();
                failed = step == Step::Done;
                return step;
            }
            p += n;
            left -= n;
        }
        return Step::Done;
    });
    if (result == Wait::ShutDown) {
        SetSocketError(WSAESHUTDOWN);
    }
    return result == Wait::Ready && !failed ? nBufLen : SOCKET_ERROR;
}

BOOL CSocket::ShutDown(int nHow) {
    if (m_hSocket == INVALID_SOCKET) {
        SetSocketError(WSAENOTSOCK);
        return FALSE;
    }
    const bool listening = IsListening(m_hSocket);
    const int rc = ::shutdown(m_hSocket, nHow);
    const int error = ::WSAGetLastError();
    // A listening socket has no connection to shut down; what is asked of it is that a
    // blocked Accept return, which the wake-up below does.
    const bool done = rc == 0 || (listening && error == WSAENOTCONN);
    if (const auto wake = Find(m_hSocket); wake && done) {
        if (nHow == SD_RECEIVE || nHow == SD_BOTH) {
            wake->receiving.ShutDown();
        }
        if (nHow == SD_SEND || nHow == SD_BOTH) {
            wake->sending.ShutDown();
        }
    }
    if (!done) {
        SetSocketError(error);
        return FALSE;
    }
    return TRUE;
}

// The system's TCP states are not offered to programs here; what this end knows is whether
// a ShutDown for sending went through on the handle, by whichever thread.
BOOL CSocket::IsShutDownForSending() const {
    if (m_hSocket == INVALID_SOCKET) {
        return FALSE;
    }
    const auto wake = Find(m_hSocket);
    return wake && wake->sending.shut.load() ? TRUE : FALSE;
}

void CSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) {
        Unregister(m_hSocket);
        ::closesocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

BOOL CSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const {
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (m_hSocket == INVALID_SOCKET) {
        SetSocketError(WSAENOTSOCK);
        return FALSE;
    }
    if (::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        SetErrnoFromLastError();
        return FALSE;
    }
    if (!zem::DescribeSocketAddress(addr, rPeerAddress, rPeerPort)) {
        SetSocketError(WSAEAFNOSUPPORT);
        return FALSE;
    }
    return TRUE;
}
