#pragma once
// The instances of zemserver.exe that COM starts for clients, seen from a test: COM starts
// the program by the short form of its path, so an instance is named either way.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/platformapi.h"

namespace zemtest {

class Child;

// The ids of the running processes of the program at exePath (a Windows path).
std::vector<DWORD> InstancesOf(const std::string& exePath);

// The visible or hidden top-level window titled title of process processId; nullptr
// when it has none.
HWND TopLevelWindowOf(DWORD processId, const std::string& title);

// Lets the clients go in the order given, each by ending its input: a test failure unless
// each ends with status 0 within waitMs and its instance with it within endMs, so that
// instances() falls by one at each step.
void ReleaseClientsInTurn(const std::vector<Child*>& clients, const std::function<std::size_t()>& instances, int waitMs,
                          int endMs);

}  // namespace zemtest
