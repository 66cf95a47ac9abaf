#include "tests/windows/support/wininstances.h"

#include <algorithm>

#include "tests/windows/support/winprocess.h"

namespace zemtest {

namespace {

std::string FileName(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

struct WindowSearch {
    DWORD processId;
    const std::string* title;
    HWND found;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    char text[256] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    if (owner == search->processId && *search->title == text) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::vector<DWORD> InstancesOf(const std::string& exePath) {
    std::vector<DWORD> ids = ProcessesNamed(FileName(exePath));
    char shortPath[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameA(exePath.c_str(), shortPath, MAX_PATH);
    if (length != 0 && length < MAX_PATH) {
        const std::string shortName = FileName(std::string(shortPath, length));
        if (::lstrcmpiA(shortName.c_str(), FileName(exePath).c_str()) != 0) {
            for (const DWORD id : ProcessesNamed(shortName)) {
                ids.push_back(id);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

HWND TopLevelWindowOf(DWORD processId, const std::string& title) {
    WindowSearch search{processId, &title, nullptr};
    ::EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace zemtest
