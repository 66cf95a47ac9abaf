#pragma once
// Loopback clients for server tests.

#include <string>

namespace zemtest {

inline constexpr char kLoopbackV4[] = "127.0.0.1";
inline constexpr char kLoopbackV6[] = "::1";

// A connected TCP client socket to a loopback address (127.0.0.1 unless told), closed when
// it goes.
class LoopbackClient {
public:
    // Gives up on a connection not made within connectTimeoutMs.
    explicit LoopbackClient(int port, int connectTimeoutMs = 10000, const char* address = kLoopbackV4);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The client's own port, 0 when not connected.
    int LocalPort() const;
    bool SendAll(const std::string& bytes);
    // True when the server closed the connection (a read gives 0 or a reset) within
    // timeoutMs; false when data arrived or nothing happened.
    bool SeesClose(int timeoutMs = 10000);
    // Whether anything at all can be read within timeoutMs.
    bool Readable(int timeoutMs);
    // Ends sending only (the peer reads the end), still receiving: a half-closed peer.
    bool ShutDownSending();
    // Closes with a reset instead of an orderly end: the peer's next read fails.
    void Reset();
    void Close();

private:
    int m_fd = -1;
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
    int m_fd = -1;
    int m_port = 0;
};

// A port nothing listens on now, picked at random outside the range the kernel hands out
// by itself, so that no other test's clients or port-0 listeners can take it before the
// caller binds it; never the same port twice in one process. 0 when none is free.
int FreePort();
// Whether something listens on 127.0.0.1:port right now.
bool IsListening(int port);
// Whether this host has an IPv6 loopback address to connect to.
bool HasIPv6Loopback();

}  // namespace zemtest
