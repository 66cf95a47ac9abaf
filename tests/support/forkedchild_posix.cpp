/*
 * Runs a function in a forked copy of the test process, joined to it by two pipes, one for each
 * direction. The constructor returns only in the parent; the child runs the body and exits with
 * its result. Send and Receive then pass single ints between the two. Wait closes the parent's
 * pipe ends before it reaps the child, so it belongs after the last exchange; the destructor calls
 * it too.
 */
#include "tests/support/forkedchild.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace zemtest {

bool CanFork() {
    return true;
}

ForkedChild::ForkedChild(const std::function<int(ForkedChild&)>& body) {
    int toChild[2];
    int toParent[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(toParent, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
            ::close(fd);
        }
        throw std::runtime_error("fork failed");
    }
    // Each side closes the two ends it does not use. If the child kept toChild[1], its own copy
    // would hold that pipe open and its Receive would never see the end.
    if (m_pid == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        m_receive = toChild[0];
        m_send = toParent[1];
        // Straight out: the copy's exit must run none of the test process's exit work.
        ::_exit(body(*this));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    m_receive = toParent[0];
    m_send = toChild[1];
}

ForkedChild::~ForkedChild() {
    Wait();
}

bool ForkedChild::Send(int value) {
    ssize_t n = 0;
    while ((n = ::write(m_send, &value, sizeof value)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof value);
}

bool ForkedChild::Receive(int& value) {
    ssize_t n = 0;
    while ((n = ::read(m_receive, &value, sizeof value)) < 0 && errno == EINTR) {
    }
    // The end of the pipe reads as 0 bytes and so gives false, as an error does.
    return n == static_cast<ssize_t>(sizeof value);
}

int ForkedChild::Wait() {
    // Runs once: a repeat would close descriptor numbers that may name something else by then.
    // Closing comes before waiting, so a child blocked in Receive sees the end and can finish.
    if (!m_waited) {
        m_waited = true;
        ::close(m_send);
        ::close(m_receive);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_status;
}

long ForkedChild::CpuMilliseconds() const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", m_pid);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return -1;
    }
    long utime = 0;
    long stime = 0;
    // Fields 14 and 15; the command name (field 2) holds no blank here.
    const int n = std::fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
    std::fclose(f);
    // Clock ticks to milliseconds: at 100 ticks a second, 7 user and 3 system ticks give 10 * 1000
    // / 100 = 100.
    return n == 2 ? (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK) : -1;
}

}  // namespace zemtest
