#pragma once
// A registry export for comparisons: the keys at the given paths below HKEY_CLASSES_ROOT
// with everything below them, values and all; a path that is absent shows as such.

#include <string>
#include <vector>

#include "framework/sys/registry.h"

namespace zemtest {

std::vector<zem::RegistryKeyContents> ExportClasses(const std::vector<std::string>& paths);

// A multi-threaded COM apartment for the calling thread while the object lives.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace zemtest
