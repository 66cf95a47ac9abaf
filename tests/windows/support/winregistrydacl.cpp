/*
 * Swaps the access list of a registry key for the lifetime of an object. The constructor puts the
 * limiting list in place and keeps the outcome in m_ok, and the destructor acts only if that
 * worked. Both open the key with the WRITE_DAC right alone, so the limiting list has to go on
 * granting that right or the destructor could not get in.
 */
#include "tests/windows/support/winregistrydacl.h"

#include <aclapi.h>

#include <vector>

namespace zemtest {

namespace {

// Sets the key's access list: with readOnly, everyone may read it and change its access
// list, nothing more; without, a null list, which refuses nothing.
bool SetAccess(HKEY root, const std::string& path, bool readOnly) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // The descriptor only points at this buffer, so it must live until RegSetKeySecurity has run.
    std::vector<unsigned char> aclBytes(1024);
    PSID everyone = nullptr;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    bool ok = true;
    if (readOnly) {
        auto* acl = reinterpret_cast<PACL>(aclBytes.data());
        ok = ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
             ::InitializeAcl(acl, static_cast<DWORD>(aclBytes.size()), ACL_REVISION) &&
             ::AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC, everyone) &&
             ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    } else {
        // A list that is present but null grants everything, whereas an empty list would refuse
        // everything.
        ok = ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    }
    ok = ok && ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    if (everyone != nullptr) {
        ::FreeSid(everyone);
    }
    ::RegCloseKey(key);
    return ok;
}

}  // namespace

ReadOnlyKey::ReadOnlyKey(HKEY root, std::string path) : m_root(root), m_path(std::move(path)) {
    m_ok = SetAccess(m_root, m_path, true);
}

ReadOnlyKey::~ReadOnlyKey() {
    if (m_ok) {
        SetAccess(m_root, m_path, false);
    }
}

}  // namespace zemtest
