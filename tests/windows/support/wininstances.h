#pragma once
// The instances of zemserver.exe that COM starts for clients, seen from a test: COM starts
// the program by the short form of its path, so an instance is named either way.

#include <string>
#include <vector>

#include "framework/core/platformapi.h"

namespace zemtest {

// The ids of the running processes of the program at exePath (a Windows path).
std::vector<DWORD> InstancesOf(const std::string& exePath);

// The visible or hidden top-level window titled title of process processId; nullptr
// when it has none.
HWND TopLevelWindowOf(DWORD processId, const std::string& title);

}  // namespace zemtest
