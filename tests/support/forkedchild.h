#pragma once
// A copy of this process (fork), for the tests that change what the whole process may
// have (its descriptors, its address space) or that need a second process sharing the
// test's own store, without touching the test process itself.

#include <functional>

namespace zemtest {

// Whether this platform can copy a running process. Windows cannot; a test that needs a
// copy skips there, saying kNoFork.
bool CanFork();
inline constexpr char kNoFork[] =
    "Windows cannot copy a running process (no fork): a program started afresh has neither this process's state "
    "nor its stand-in for HKEY_CLASSES_ROOT";

// The copy, and a channel of whole numbers each way between it and the test.
class ForkedChild {
public:
    // Runs body in a copy of this process, which then ends with body's result as its exit
    // status. Throws std::runtime_error when no copy can be made (always where !CanFork()).
    explicit ForkedChild(const std::function<int(ForkedChild&)>& body);
    // Waits for the copy to end, if Wait() was not called.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // From either side: sends one number to the other side, or waits for one; false when
    // the other side has gone.
    bool Send(int value);
    bool Receive(int& value);

    // The test's side: waits for the copy to end; its exit status, or -1 when a signal
    // ended it.
    int Wait();
    // The test's side: the copy's busy time (user and system) so far in milliseconds; -1
    // when it cannot be read.
    long CpuMilliseconds() const;

private:
    int m_pid = -1;
    int m_receive = -1;
    int m_send = -1;
    int m_status = -1;
    bool m_waited = false;
};

}  // namespace zemtest
