#include "framework/core/executable.h"

#include "framework/core/platformapi.h"

namespace zem {

std::string ExecutablePath() {
    // A path may be longer than MAX_PATH; the buffer grows until the whole path fits.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace zem

// The file name without its folder and without ".exe", as the program's name reads on
// every other platform.
CString AfxGetAppName() {
    std::string name = zem::ExecutablePath();
    if (name.empty()) {
        return CString("zemserver");
    }
    name = name.substr(name.find_last_of("\\/") + 1);
    const std::string exe = ".exe";
    if (name.size() > exe.size() && ::lstrcmpiA(name.c_str() + name.size() - exe.size(), exe.c_str()) == 0) {
        name.resize(name.size() - exe.size());
    }
    return CString(name);
}
