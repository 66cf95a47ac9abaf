#pragma once
// Limits a test puts on the whole process it runs in: meant for a copy of the test process
// (forkedchild.h), since they cannot be lifted again. Only where CanFork().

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

// Limits the process's address space to what it maps now plus extraBytes; false when the
// limit could not be set (always on Windows).
bool LimitAddressSpace(std::size_t extraBytes);

}  // namespace zemtest
