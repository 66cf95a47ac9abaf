/*
 * Lowers limits of the running process with setrlimit and gives up root's identity. Whether a
 * limit can be lifted again depends on which half is lowered: DescriptorsUsedUp and
 * LimitAddressSpace lower the soft and the hard limit together, NoFileGrowth the soft one alone.
 */
#include "tests/support/processlimits.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace zemtest {

DescriptorsUsedUp::DescriptorsUsedUp(int limit) {
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_NOFILE, &rl);
    // Ends at the first open that fails, which is how the limit shows itself.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        m_descriptors.push_back(fd);
    }
}

DescriptorsUsedUp::~DescriptorsUsedUp() {
    Free();
}

void DescriptorsUsedUp::Free() {
    for (const int fd : m_descriptors) {
        ::close(fd);
    }
    m_descriptors.clear();
}

NoFileGrowth::NoFileGrowth() {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    m_oldLimit = old.rlim_cur;
    // The hard limit stays as it was, so that the destructor may raise the soft one again without
    // privilege.
    const rlimit none{0, old.rlim_max};
    m_active = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
}

NoFileGrowth::~NoFileGrowth() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_oldLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

bool BecomeNobodyIfRoot() {
    constexpr uid_t kNobody = 65534;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

bool LimitAddressSpace(std::size_t extraBytes) {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return false;
    }
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    if (!read) {
        return false;
    }
    // The first field of statm is the mapped size in pages: 1000 pages of 4096 bytes and 1048576
    // extra bytes give a limit of 5144576.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extraBytes;
    const rlimit rl{limit, limit};
    return ::setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace zemtest
