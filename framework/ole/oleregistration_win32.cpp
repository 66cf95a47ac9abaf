#include "framework/ole/oleregistration.h"

#include <vector>

#include "framework/core/platformapi.h"
#include "framework/ole/classkeytrees_private.h"
#include "framework/sys/registry.h"

namespace zem {

namespace {

thread_local RegistrationRecord* t_record = nullptr;

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// What COM starts: the short form of the path, which holds no blank, as the class's
// registration has always named its server. Where the volume keeps no short names the
// long form is quoted, so that a folder with a blank ("C:\Program Files") cannot be read
// as a shorter program's path followed by arguments.
std::string LocalServerCommand(const std::string& serverPath) {
    std::string shortPath(MAX_PATH, '\0');
    DWORD length = ::GetShortPathNameA(serverPath.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (length > shortPath.size()) {
        shortPath.resize(length);
        length = ::GetShortPathNameA(serverPath.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    }
    const std::string path = length != 0 && length < shortPath.size() ? shortPath.substr(0, length) : serverPath;
    return path.find(' ') == std::string::npos ? path : '"' + path + '"';
}

}  // namespace

// Here a registration is its key trees alone: COM finds the server through them.
struct RegistrationRecord::Kept {
    std::vector<KeptKeyTree> trees;
};

RegistrationRecord::RegistrationRecord() : m_kept(std::make_unique<Kept>()), m_outer(t_record) {
    t_record = this;
}

RegistrationRecord::~RegistrationRecord() {
    t_record = m_outer;
}

// Keeps the class's key trees in the innermost record of this thread, unless it holds them
// already; true when there is no record.
bool KeepBeforeChange(const std::string& progId, const std::string& classKey) {
    if (t_record == nullptr) {
        return true;
    }
    return KeepKeyTrees(t_record->m_kept->trees, progId, classKey);
}

bool RegistrationRecord::PutBack() {
    RegistryChanges changes;
    AddPutBack(m_kept->trees, changes);
    if (ApplyRegistryChanges(changes) != ERROR_SUCCESS) {
        return false;
    }
    m_kept = std::make_unique<Kept>();
    return true;
}

bool IsValidProgId(const std::string& progId) {
    if (progId.empty() || progId.size() > 255) {
        return false;
    }
    int elements = 0;
    for (std::size_t start = 0; start <= progId.size();) {
        std::size_t end = progId.find('.', start);
        if (end == std::string::npos) {
            end = progId.size();
        }
        if (end == start || !IsNameStart(progId[start])) {
            return false;
        }
        for (std::size_t i = start; i < end; ++i) {
            if (!IsNameChar(progId[i])) {
                return false;
            }
        }
        ++elements;
        start = end + 1;
    }
    return elements >= 2;
}

bool RegisterServerClass(REFCLSID clsid, const std::string& progId, const std::string& serverPath) {
    if (!IsValidProgId(progId) || serverPath.empty() || serverPath.find('\0') != std::string::npos) {
        return false;
    }
    if (!KeepBeforeChange(progId, "CLSID\\" + GuidToString(clsid))) {
        return false;
    }
    const RegistryChanges changes = ClassRegistrationChanges(clsid, progId, LocalServerCommand(serverPath));
    return ApplyRegistryChanges(changes) == ERROR_SUCCESS;
}

bool UnregisterServerClass(REFCLSID clsid, const std::string& progId) {
    if (!IsValidProgId(progId)) {
        return false;
    }
    const std::string clsidKey = "CLSID\\" + GuidToString(clsid);
    if (!KeepBeforeChange(progId, clsidKey)) {
        return false;
    }
    // The class's key first: once it is gone COM starts nothing, whatever became of the rest.
    RegistryChanges changes;
    changes.DeleteTree(clsidKey).DeleteTree(progId);
    return ApplyRegistryChanges(changes) == ERROR_SUCCESS;
}

}  // namespace zem
