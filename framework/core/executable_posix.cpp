/*
 * Finds the running program through the /proc/self/exe link and derives its name from that path.
 */
#include "framework/core/executable.h"

#include <unistd.h>

#include <climits>

namespace zem {

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // counts as failure.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof path)) {
        return {};
    }
    std::string full(path, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (full.size() > deleted.size() && full.compare(full.size() - deleted.size(), deleted.size(), deleted) == 0) {
        full.resize(full.size() - deleted.size());
    }
    return full;
}

}  // namespace zem

CString AfxGetAppName() {
    const std::string full = zem::ExecutablePath();
    if (full.empty()) {
        return CString("zemserver");
    }
    // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
    return CString(full.substr(full.rfind('/') + 1));
}
