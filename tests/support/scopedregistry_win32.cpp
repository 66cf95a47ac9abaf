#include "tests/support/scopedregistry.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include "framework/core/platformapi.h"

namespace zemtest {

namespace {

constexpr char kTestsKey[] = "Software\\ZemServerTests";

// The keys that stand for HKEY_CLASSES_ROOT now, innermost last: the system cannot be
// asked which override is in force, so an inner store's end puts back the outer one's.
std::vector<HKEY>& Overrides() {
    static std::vector<HKEY> overrides;
    return overrides;
}

}  // namespace

struct ScopedRegistry::Backend {
    TempDir dir;
    std::string path;
    HKEY key = nullptr;
};

ScopedRegistry::ScopedRegistry() : m_backend(std::make_unique<Backend>()) {
    static std::atomic<int> serial{0};
    Backend& b = *m_backend;
    b.path = std::string(kTestsKey) + "\\" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(serial.fetch_add(1)) + "-" + std::to_string(::GetTickCount64());
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, b.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &b.key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create HKEY_CURRENT_USER\\" + b.path);
    }
    if (::RegOverridePredefKey(HKEY_CLASSES_ROOT, b.key) != ERROR_SUCCESS) {
        ::RegCloseKey(b.key);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, b.path.c_str());
        throw std::runtime_error("cannot stand HKEY_CURRENT_USER\\" + b.path + " in for HKEY_CLASSES_ROOT");
    }
    Overrides().push_back(b.key);
}

ScopedRegistry::~ScopedRegistry() {
    Backend& b = *m_backend;
    Overrides().pop_back();
    ::RegOverridePredefKey(HKEY_CLASSES_ROOT, Overrides().empty() ? nullptr : Overrides().back());
    ::RegCloseKey(b.key);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, b.path.c_str());
    // The common parent goes with the last store that used it; it stays while others do.
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kTestsKey);
}

const std::string& ScopedRegistry::StorePath() const {
    return m_backend->path;
}

const TempDir& ScopedRegistry::Dir() const {
    return m_backend->dir;
}

bool StoreIsAFile() {
    return false;
}

}  // namespace zemtest

namespace zemtest {

namespace {

// Gives the key at path an access list: one that grants nothing, or none at all (which
// refuses nothing). The owner may always change it.
bool SetAccessList(const std::string& path, bool grantNothing) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR sd;
    ACL empty;
    const bool set = ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                     ::InitializeAcl(&empty, sizeof empty, ACL_REVISION) &&
                     ::SetSecurityDescriptorDacl(&sd, TRUE, grantNothing ? &empty : nullptr, FALSE) &&
                     ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return set;
}

}  // namespace

struct UnwritableKey::Backend {
    std::string path;
};

UnwritableKey::UnwritableKey(const ScopedRegistry&, const std::string& path)
    : m_backend(std::make_unique<Backend>(Backend{path})) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create " + path);
    }
    ::RegCloseKey(key);
    if (!SetAccessList(path, true)) {
        throw std::runtime_error("cannot refuse access to " + path);
    }
}

UnwritableKey::~UnwritableKey() {
    SetAccessList(m_backend->path, false);
}

}  // namespace zemtest
