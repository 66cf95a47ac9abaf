#include "framework/ole/oleregistration.h"

#include <algorithm>
#include <vector>

#include "framework/core/platformapi.h"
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
    struct Tree {
        std::string path;
        std::vector<RegistryKeyContents> keys;   // empty when the key was not there
        std::vector<std::string> madeAncestors;  // keys above it that were not there, deepest first
    };
    std::vector<Tree> trees;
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
    RegistrationRecord::Kept& kept = *t_record->m_kept;
    std::vector<RegistrationRecord::Kept::Tree> more;
    for (const std::string& path : {progId, classKey}) {
        if (std::any_of(kept.trees.begin(), kept.trees.end(), [&](const auto& tree) { return tree.path == path; })) {
            continue;
        }
        RegistrationRecord::Kept::Tree tree{path, {}, {}};
        if (const LSTATUS read = ReadRegistryKeys(path, true, tree.keys);
            read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        for (std::size_t slash = path.rfind('\\'); slash != std::string::npos && slash > 0;
             slash = path.rfind('\\', slash - 1)) {
            std::vector<RegistryKeyContents> ancestor;
            const LSTATUS read = ReadRegistryKeys(path.substr(0, slash), false, ancestor);
            if (read == ERROR_FILE_NOT_FOUND) {
                tree.madeAncestors.push_back(path.substr(0, slash));
            } else if (read != ERROR_SUCCESS) {
                return false;
            }
        }
        more.push_back(std::move(tree));
    }
    std::move(more.begin(), more.end(), std::back_inserter(kept.trees));
    return true;
}

bool RegistrationRecord::PutBack() {
    RegistryChanges changes;
    for (const Kept::Tree& tree : m_kept->trees) {
        // A tree as it was is left alone: rebuilt, its keys would lose their access lists.
        std::vector<RegistryKeyContents> now;
        if (ReadRegistryKeys(tree.path, true, now) == (tree.keys.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS) &&
            now == tree.keys) {
            continue;
        }
        changes.DeleteTree(tree.path);
        for (const RegistryKeyContents& key : tree.keys) {
            changes.CreateKey(key.path);
            for (const RegistryValue& value : key.values) {
                changes.SetValue(key.path, value.name, value.type, value.data);
            }
        }
        for (const std::string& ancestor : tree.madeAncestors) {
            changes.DeleteKeyIfEmpty(ancestor);
        }
    }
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
    const std::string classId = GuidToString(clsid);
    const std::string clsidKey = "CLSID\\" + classId;
    if (!KeepBeforeChange(progId, clsidKey)) {
        return false;
    }
    // LocalServer32 comes last: a set cut short by a crash leaves no class that COM would
    // start from a half-written registration.
    RegistryChanges changes;
    changes.SetStringIfKeyAbsent(progId, "", progId)
        .SetStringIfKeyAbsent(clsidKey, "", progId)
        .SetString(progId + "\\CLSID", "", classId)
        .SetString(clsidKey + "\\ProgID", "", progId)
        .SetString(clsidKey + "\\InprocHandler32", "", "ole32.dll")
        .SetString(clsidKey + "\\LocalServer32", "", LocalServerCommand(serverPath));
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
