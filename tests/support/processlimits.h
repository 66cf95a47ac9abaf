#pragma once
// Limits a test puts on the whole process it runs in. Those that cannot be lifted again
// are meant for a copy of the test process (forkedchild.h), where CanFork().

#include <cstddef>
#include <vector>

namespace zemtest {

// Lowers the process's descriptor limit to limit and opens descriptors until none is
// left; they are closed when the object goes or Free() is called, the limit stays. Throws
// std::logic_error where the platform has no such limit (Windows).
class DescriptorsUsedUp {
public:
    explicit DescriptorsUsedUp(int limit);
    ~DescriptorsUsedUp();
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
    void Free();

private:
    std::vector<int> m_descriptors;
};

// While alive, this process may not grow any file: a file opens for writing as before,
// but the first byte that would make it larger fails (EFBIG). SIGXFSZ is ignored
// meanwhile, as it would otherwise end the process. Works for every user, root included.
// Not on Windows: Active() is false there.
class NoFileGrowth {
public:
    NoFileGrowth();
    ~NoFileGrowth();
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;
    bool Active() const { return m_active; }

private:
    unsigned long long m_oldLimit = 0;
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

// Takes the user nobody's identity (65534) and no groups when the process runs as root,
// whom file permissions do not stop; nothing for any other user. False when it could not
// (always on Windows). For a copy of the test process only.
bool BecomeNobodyIfRoot();

// Limits the process's address space to what it maps now plus extraBytes; false when the
// limit could not be set (always on Windows).
bool LimitAddressSpace(std::size_t extraBytes);

}  // namespace zemtest
