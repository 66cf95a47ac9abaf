#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "server/serversequences.h"
#include "tests/server/serverfixture.h"
#include "tests/support/loopback.h"

namespace {

// Busy time (user + system) of a process, in clock ticks.
long CpuTicks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return -1;
    }
    long utime = 0;
    long stime = 0;
    // Fields 14 and 15; the command name (field 2) holds no blank here.
    const int n = std::fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
    std::fclose(f);
    return n == 2 ? utime + stime : -1;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

bool ReadAll(int fd, void* data, std::size_t size) {
    return ::read(fd, data, size) == static_cast<ssize_t>(size);
}

// The server runs in a child whose descriptors are all used up: connections wait in the
// backlog, the listener must back off instead of spinning on the failing accept, and take
// them once descriptors are free again.
TEST_F(ServerTest, ListenerStaysNearIdleWhileOutOfDescriptorsAndRecovers) {
    StorePort("0");
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TestOwner childOwner;
        if (!StartServer(&childOwner) || !zemtest::WaitUntil([] { return ListeningPort() != 0; })) {
            ::_exit(2);
        }
        const int port = ListeningPort();
        // One connection served first: the sanitizers' runtime checks each new dynamic type
        // once, through a pipe, which it could not make once the descriptors are gone.
        {
            zemtest::LoopbackClient first(port);
            if (!first.Connected() || !zemtest::WaitUntil([] { return RecordedPairs() == 1; })) {
                ::_exit(4);
            }
        }
        if (!zemtest::WaitUntil([] { return RecordedPairs() == 0; })) {
            ::_exit(5);
        }
        // Fill every descriptor the limit leaves.
        const rlimit rl{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &rl);
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            filler.push_back(fd);
        }
        char go = 0;
        if (!WriteAll(toParent[1], &port, sizeof port) || !ReadAll(toChild[0], &go, 1)) {
            ::_exit(3);
        }
        for (int fd : filler) {
            ::close(fd);
        }
        const bool recovered = zemtest::WaitUntil([] { return RecordedPairs() == 3; });
        StopServer(&childOwner);
        ::_exit(recovered ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    int port = 0;
    ASSERT_TRUE(ReadAll(toParent[0], &port, sizeof port));
    std::vector<std::unique_ptr<zemtest::LoopbackClient>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<zemtest::LoopbackClient>(port));
        ASSERT_TRUE(waiting.back()->Connected());
    }
    // Let the listener meet the failing accepts for a while; a loop that retried at once
    // would use the whole of that time.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long before = CpuTicks(pid);
    ::usleep(1000 * 1000);
    const long used = CpuTicks(pid) - before;
    EXPECT_LT(used, ticksPerSecond / 4) << "the listener spun while out of descriptors";
    const char go = 1;
    ASSERT_TRUE(WriteAll(toChild[1], &go, 1));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the waiting connections were not taken once descriptors were free";
    ::close(toParent[0]);
    ::close(toChild[1]);
}

}  // namespace
