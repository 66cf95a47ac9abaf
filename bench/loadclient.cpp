// zemload: a load client for TCP sinks on loopback.
//
//   zemload throughput PORT CONNECTIONS SECONDS [PID [WRITE]]
//       send as fast as possible on each connection, in writes of WRITE bytes (default
//       65536); prints "<MB/s> MB/s" (10^6 bytes), and with PID also "<s> s/GB": the CPU
//       seconds that process (and the children it reaped) spent per 10^9 bytes absorbed
//   zemload rate PORT THREADS SECONDS
//       closed loop on each thread: connect, half-close, wait for the server's close,
//       close; prints "<n> connections/s <k> slow", k the connects that took over 0.5 s
//   zemload hold PORT CONNECTIONS SECONDS
//       open CONNECTIONS at once and keep them open for SECONDS (see Hold below)
//   zemload freeport
//       print a port that is free right now
//
// Every loop is bounded by SECONDS, or by a fixed budget where it waits for the server.

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// What the kernel's socket diagnostics show of the TCP sockets of this host whose local
// port is `port`: for its listener the accept queue, for the server's side of each
// connection the bytes that the server has not read yet.
struct ServerSide {
    bool listening = false;
    int acceptQueue = 0;
    int connections = 0;
    int unread = 0;  // connections with bytes the server has not read
};

class SocketDiag {
public:
    SocketDiag() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~SocketDiag() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SocketDiag(const SocketDiag&) = delete;
    SocketDiag& operator=(const SocketDiag&) = delete;

    // False when the kernel could not be asked. Both IP versions are asked: a dual-stack
    // listener and the server's side of its IPv4 connections are IPv6 sockets.
    bool Query(int port, bool connections, ServerSide& out) const {
        out = ServerSide{};
        return QueryFamily(AF_INET, port, connections, out) && QueryFamily(AF_INET6, port, connections, out);
    }

private:
    bool QueryFamily(int family, int port, bool connections, ServerSide& out) const {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.request.sdiag_family = static_cast<__u8>(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = connections ? (1u << TCP_ESTABLISHED) : (1u << TCP_LISTEN);
        if (m_fd < 0 || ::send(m_fd, &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) {
            return false;
        }
        // A dump of every connection of the host is a bounded number of batches.
        std::vector<char> buffer(64 * 1024);
        for (int batch = 0; batch < 100000; ++batch) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return false;
            }
            int left = static_cast<int>(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE) {
                    return true;
                }
                if (h->nlmsg_type == NLMSG_ERROR) {
                    return false;
                }
                const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (ntohs(diag->id.idiag_sport) != port) {
                    continue;
                }
                if (diag->idiag_state == TCP_LISTEN) {
                    out.listening = true;
                    out.acceptQueue += static_cast<int>(diag->idiag_rqueue);
                } else {
                    ++out.connections;
                    out.unread += diag->idiag_rqueue > 0 ? 1 : 0;
                }
            }
        }
        return false;
    }

    int m_fd;
};

// A server may listen with a backlog as short as 5: the kernel drops a SYN that finds its
// accept queue full, and the client would only try again a second later. So new
// connections are made only while the queue has room for them.
constexpr int kQueueRoom = 4;

// Opens one connection while the server's accept queue has room; -1 when it cannot.
int ConnectPaced(const SocketDiag& diag, int port, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        ServerSide side;
        if (diag.Query(port, false, side) && side.listening && side.acceptQueue >= kQueueRoom) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        return Connect(port);
    }
    return -1;
}

// The bytes sent by `connections` connections in about `seconds`, and the seconds that
// took.
std::pair<double, double> Throughput(int port, int connections, double seconds, std::size_t writeBytes) {
    std::atomic<long long> bytes{0};
    std::vector<std::thread> senders;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < connections; ++i) {
        senders.emplace_back([&] {
            const int fd = Connect(port);
            if (fd < 0) {
                return;
            }
            std::vector<char> chunk(writeBytes, 'z');
            long long sent = 0;
            while (Clock::now() < deadline) {
                const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += n;
            }
            bytes += sent;
            ::close(fd);
        });
    }
    const auto start = Clock::now();
    for (auto& t : senders) {
        t.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(bytes), elapsed};
}

// The CPU time in seconds that process `pid` has used, its reaped children's included.
double ProcessCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may itself hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // utime, stime, cutime and cstime are fields 14 to 17 of the line, 12 to 15 here.
    if (fields.size() < 16) {
        return 0;
    }
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) {
        ticks += std::atof(fields[static_cast<std::size_t>(i)].c_str());
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether process `pid` still has children: a sink that forks per connection has counted
// their CPU time only once it has reaped them.
bool HasChildren(int pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string child;
    return static_cast<bool>(children >> child);
}

constexpr auto kReapBudget = std::chrono::seconds(5);

void ThroughputWithCpu(int port, int connections, double seconds, int pid, std::size_t writeBytes) {
    const double before = ProcessCpuSeconds(pid);
    const auto [bytes, elapsed] = Throughput(port, connections, seconds, writeBytes);
    const auto reapDeadline = Clock::now() + kReapBudget;
    while (HasChildren(pid) && Clock::now() < reapDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu = ProcessCpuSeconds(pid) - before;
    const double gigabytes = bytes / 1e9;
    std::printf("%.1f MB/s %.3f s/GB\n", bytes / 1e6 / elapsed, gigabytes > 0 ? cpu / gigabytes : 0.0);
}

// Source addresses for the closed loop: every connection leaves a TIME_WAIT entry on the
// client's side for a minute, and one source address has about 28,000 ephemeral ports,
// so a fast loop from one address would soon measure the kernel's port search.
constexpr int kSourceAddresses = 16 * 254;

in_addr_t SourceAddress(int i) {
    const int n = i % kSourceAddresses;
    return htonl((127u << 24) | (20u << 16) | (static_cast<unsigned>(n / 254) << 8) |
                 static_cast<unsigned>(n % 254 + 1));
}

constexpr auto kSlowConnect = std::chrono::milliseconds(500);
// A server that keeps a connection open longer than this has failed the loop anyway.
constexpr timeval kCloseWait{5, 0};

// One round of the closed loop from source address `source`; false when it failed.
bool ConnectOnce(int port, in_addr_t source, bool& slow) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kCloseWait, sizeof kCloseWait);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = source;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
    slow = Clock::now() - start > kSlowConnect;
    if (ok) {
        ::shutdown(fd, SHUT_WR);
        char byte;
        ok = ::recv(fd, &byte, 1, 0) == 0;
    }
    ::close(fd);
    return ok;
}

void ConnectRate(int port, int threads, double seconds) {
    std::atomic<long long> done{0};
    std::atomic<long long> slow{0};
    std::atomic<long long> failed{0};
    std::vector<std::thread> loops;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int t = 0; t < threads; ++t) {
        loops.emplace_back([&, t] {
            for (int i = t * (kSourceAddresses / threads); Clock::now() < deadline; ++i) {
                bool wasSlow = false;
                if (ConnectOnce(port, SourceAddress(i), wasSlow)) {
                    ++done;
                } else {
                    ++failed;
                }
                slow += wasSlow ? 1 : 0;
            }
        });
    }
    const auto start = Clock::now();
    for (auto& t : loops) {
        t.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.0f connections/s %lld slow %lld failed\n", static_cast<double>(done) / elapsed,
                static_cast<long long>(slow), static_cast<long long>(failed));
}

rlim_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// Setting up and checking the connections waits for the server, never longer than this.
constexpr auto kSetupBudget = std::chrono::seconds(30);

// Opens `connections` connections and one more once they all stand (the server must still
// accept), sends one byte on each, waits until the server has taken every connection off
// its accept queue and read every byte, and prints
//   "connected C served S new N"
// (C of the requested connections made, S of the C+N server sides read out, N 1 when the
// extra connection was made). It then keeps them all open for `seconds` and prints
//   "kept K"
// with K the connections that the server had neither closed nor reset by then.
// Returns 0 when every connection was made, served and kept.
int Hold(int port, int connections, double seconds) {
    const rlim_t limit = RaiseDescriptorLimit();
    if (limit < static_cast<rlim_t>(connections) + 16) {
        std::fprintf(stderr, "zemload: %d connections need more descriptors than the limit of %llu\n", connections,
                     static_cast<unsigned long long>(limit));
        return 1;
    }
    SocketDiag diag;
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(connections) + 1);
    const auto setupDeadline = Clock::now() + kSetupBudget;
    for (int i = 0; i < connections; ++i) {
        const int fd = ConnectPaced(diag, port, setupDeadline);
        if (fd < 0) {
            break;
        }
        fds.push_back(fd);
    }
    const int made = static_cast<int>(fds.size());
    int extra = 0;
    if (made == connections) {
        if (const int fd = ConnectPaced(diag, port, setupDeadline); fd >= 0) {
            fds.push_back(fd);
            extra = 1;
        }
    }
    for (int fd : fds) {
        ::send(fd, "x", 1, MSG_NOSIGNAL);
    }
    ServerSide side;
    const int expected = static_cast<int>(fds.size());
    // Asked at least once, also when the set-up spent the whole budget: a server that took
    // only some of the connections is then shown with those.
    for (bool first = true; first || Clock::now() < setupDeadline; first = false) {
        ServerSide listener;
        if (diag.Query(port, false, listener) && diag.Query(port, true, side) && listener.acceptQueue == 0 &&
            side.connections >= expected && side.unread == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int served = side.connections - side.unread;
    std::printf("connected %d served %d new %d\n", made, served, extra);
    std::fflush(stdout);

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    int kept = 0;
    for (int fd : fds) {
        // The server never sends: anything readable is its close or reset.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 0) {
            ++kept;
        }
        ::close(fd);
    }
    std::printf("kept %d\n", kept);
    return made == connections && extra == 1 && served == expected && kept == expected ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zemload throughput PORT CONNECTIONS SECONDS [PID [WRITE]]\n"
                 "       zemload rate PORT THREADS SECONDS\n"
                 "       zemload hold PORT CONNECTIONS SECONDS\n"
                 "       zemload freeport\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string mode = argv[1];
    if (mode == "freeport") {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return 1;
        }
        std::printf("%d\n", ntohs(addr.sin_port));
        ::close(fd);
        return 0;
    }
    if (argc != 5 && !(mode == "throughput" && (argc == 6 || argc == 7))) {
        return Usage();
    }
    const int port = std::atoi(argv[2]);
    const int connections = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    if (mode == "throughput") {
        const std::size_t writeBytes = argc == 7 ? std::strtoul(argv[6], nullptr, 10) : 64 * 1024;
        if (writeBytes == 0) {
            return Usage();
        }
        if (argc >= 6) {
            ThroughputWithCpu(port, connections, seconds, std::atoi(argv[5]), writeBytes);
        } else {
            const auto [bytes, elapsed] = Throughput(port, connections, seconds, writeBytes);
            std::printf("%.1f MB/s\n", bytes / 1e6 / elapsed);
        }
    } else if (mode == "rate") {
        ConnectRate(port, connections, seconds);
    } else if (mode == "hold") {
        return Hold(port, connections, seconds);
    } else {
        return Usage();
    }
    return 0;
}
