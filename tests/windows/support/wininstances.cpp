/*
 * Looks up the processes of a program and their windows by asking the system afresh on each call,
 * so nothing is kept between calls. Processes are matched by file name alone, so programs of the
 * same name in different folders count together. ReleaseClientsInTurn ties the end of each client
 * to the end of one instance through a count that its caller supplies.
 */
#include "tests/windows/support/wininstances.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/waituntil.h"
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
    // A title longer than 255 bytes is cut here and so cannot match.
    char text[256] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    if (owner == search->processId && *search->title == text) {
        search->found = hwnd;
        // Stops at the first match. EnumWindows then returns FALSE as well, so the result is read
        // from found.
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
        // A name that is its own short form, such as a.exe, would otherwise be searched twice and
        // its ids listed twice.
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

void ReleaseClientsInTurn(const std::vector<Child*>& clients, const std::function<std::size_t()>& instances, int waitMs,
                          int endMs) {
    std::size_t left = clients.size();
    for (Child* client : clients) {
        client->CloseInput();
        // Starts at a value other than 0, so that an unset status cannot pass for success.
        DWORD status = 99;
        ASSERT_TRUE(client->WaitForEnd(waitMs, &status));
        EXPECT_EQ(status, 0u) << client->Errors();
        // With three clients the count must reach 2, then 1, then 0, so there must be one instance
        // for each client at the start.
        --left;
        EXPECT_TRUE(WaitUntil([&] { return instances() == left; }, endMs));
    }
}

}  // namespace zemtest
