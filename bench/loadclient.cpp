// zemload: a load client for TCP sinks on loopback.
//
//   zemload throughput PORT CONNECTIONS SECONDS   send as fast as possible on each connection
//   zemload connect PORT CONNECTIONS SECONDS      open, send a little, close, over and over
//   zemload freeport                              print a port that is free right now
//   zemload ceiling CONNECTIONS SECONDS           the same throughput run against a sink of
//                                                 its own (one reading thread per connection):
//                                                 what loopback gives with no server in the way
//
// Prints one line: "<MB/s> MB/s" or "<n> connections/s". Every loop is bounded by SECONDS.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

double Throughput(int port, int connections, double seconds) {
    std::atomic<long long> bytes{0};
    std::vector<std::thread> senders;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < connections; ++i) {
        senders.emplace_back([&] {
            const int fd = Connect(port);
            if (fd < 0) {
                return;
            }
            std::vector<char> chunk(64 * 1024, 'z');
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
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / elapsed;
}

double ConnectRate(int port, int workers, double seconds) {
    std::atomic<long long> done{0};
    std::vector<std::thread> threads;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            while (Clock::now() < deadline) {
                const int fd = Connect(port);
                if (fd < 0) {
                    continue;
                }
                ::send(fd, "hello", 5, MSG_NOSIGNAL);
                // Closed with a reset: thousands of TIME_WAIT entries on loopback would
                // otherwise stall new connections and measure the kernel, not the sink.
                const linger abort{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                ::close(fd);
                ++done;
            }
        });
    }
    const auto start = Clock::now();
    for (auto& t : threads) {
        t.join();
    }
    return static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - start).count();
}

// A sink that does nothing but read, to measure what loopback itself allows.
double Ceiling(int connections, double seconds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    std::vector<std::thread> readers;
    std::thread acceptor([&] {
        for (int i = 0; i < connections; ++i) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            readers.emplace_back([fd] {
                char buf[4096];
                while (::recv(fd, buf, sizeof buf, 0) > 0) {
                }
                ::close(fd);
            });
        }
    });
    const double result = Throughput(ntohs(addr.sin_port), connections, seconds);
    acceptor.join();
    for (auto& t : readers) {
        t.join();
    }
    ::close(listener);
    return result;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zemload throughput|connect PORT CONNECTIONS SECONDS\n"
                 "       zemload ceiling CONNECTIONS SECONDS\n"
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
    if (mode == "ceiling" && argc == 4) {
        std::printf("%.1f MB/s\n", Ceiling(std::atoi(argv[2]), std::atof(argv[3])));
        return 0;
    }
    if (argc != 5) {
        return Usage();
    }
    const int port = std::atoi(argv[2]);
    const int connections = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    if (mode == "throughput") {
        std::printf("%.1f MB/s\n", Throughput(port, connections, seconds));
    } else if (mode == "connect") {
        std::printf("%.0f connections/s\n", ConnectRate(port, connections, seconds));
    } else {
        return Usage();
    }
    return 0;
}
