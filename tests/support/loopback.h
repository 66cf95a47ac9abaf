#pragma once
// Loopback clients and ports for the tests of every platform, over the system's sockets
// (socketcalls.h holds the few calls that differ between them).

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/sys/csocket.h"

namespace zemtest {

inline constexpr char kLoopbackV4[] = "127.0.0.1";
inline constexpr char kLoopbackV6[] = "::1";

// A connected TCP client socket to a loopback address (127.0.0.1 unless told), closed when
// it goes. It is not inherited by programs the test starts.
class LoopbackClient {
public:
    // Gives up on a connection not made within connectTimeoutMs.
    explicit LoopbackClient(int port, int connectTimeoutMs = 10000, const char* address = kLoopbackV4);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return m_socket != INVALID_SOCKET; }
    // The client's own port, 0 when not connected.
    int LocalPort() const;
    // False when the peer has gone; sending never raises a signal.
    bool SendAll(const std::string& bytes);
    // True when the server closed the connection (a read gives 0 or a reset) within
    // timeoutMs; false when data arrived or nothing happened.
    bool SeesClose(int timeoutMs = 10000);
    // After the server's end: whether what this end sends is refused with a reset within
    // timeoutMs, as for a socket the server has closed (one only shut down takes it
    // quietly). Where the system cannot count a process's handles, this tells from the
    // peer's side that the server let its handle go.
    bool SeesReset(int timeoutMs = 10000);
    // Whether anything at all can be read within timeoutMs.
    bool Readable(int timeoutMs);
    // What arrives until n bytes have come, the server has closed, or nothing came for
    // timeoutMs.
    std::string ReadUpTo(std::size_t n, int timeoutMs = 10000);
    // Everything that arrives until the server closes; false, with what came, when nothing
    // came for timeoutMs before the end.
    bool ReadToEnd(std::string& data, int timeoutMs = 10000);
    // Ends sending only (the peer reads the end), still receiving: a half-closed peer.
    bool ShutDownSending();
    // Closes with a reset instead of an orderly end: the peer's next read fails.
    void Reset();
    void Close();

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// A listener of the test's own on every IPv4 address, on a port the system picked, so that
// a server cannot have that port; closed when it goes or is released.
class PortBlocker {
public:
    PortBlocker();
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;

    // 0 when no listener could be made.
    int Port() const { return m_port; }
    // Closes the listener, freeing the port; Port() still names it.
    void Release();

private:
    SOCKET m_socket = INVALID_SOCKET;
    int m_port = 0;
};

// A port nothing listens on now, picked at random outside the range the system hands out
// by itself, so that no other test's clients or port-0 listeners can take it before the
// caller binds it; never the same port twice in one process. 0 when none is free.
int FreePort();
// Whether something listens on 127.0.0.1:port right now.
bool IsListening(int port);
// Whether this host has an IPv6 loopback address to connect to.
bool HasIPv6Loopback();

// Whether a client's Reset() reaches the server as a reset (its receive fails), found out
// once on a connection of its own. Wine ends such a connection in an orderly way: the
// server reads its end. A test of what a reset does skips then, saying kNoResets.
bool ResetsReachTheServer();
inline constexpr char kNoResets[] =
    "a peer's reset reaches the server as an orderly end here (Wine closes a socket with a zero linger without "
    "a reset)";

// Whether the connection s has taken in total bytes from its peer and they have all been
// read. Linux tells bytes that have not arrived yet from bytes read (TCP_INFO); Windows
// tells neither, so there it answers whether nothing waits to be read.
bool HasReadAll(SOCKET s, std::uint64_t total);

// The receive flag that drops what arrives without copying it out (MSG_TRUNC on Linux);
// 0 where the system has none (Winsock): a test of it skips then, saying kNoTruncFlag.
int TruncatingReceiveFlag();
inline constexpr char kNoTruncFlag[] = "Winsock has no receive flag that drops bytes without copying them";

// Whether error, the errno a failed CSocket::Create left, says that the port is in use:
// EADDRINUSE; under Wine also EACCES, Winsock's answer (WSAEACCES) to a second bind of a
// port that a socket holds on every address.
bool SaysPortInUse(int error);

// Whether programs this process starts would inherit handle s.
bool InheritedByPrograms(SOCKET s);
// Puts in force the default action of the signal that sending to a gone peer raises
// (SIGPIPE, which ends the process), so that a test sees whether a send raises it; false
// when that fails. Windows raises no such signal: true there.
bool BrokenPipeSignalEndsTheProcess();

}  // namespace zemtest
