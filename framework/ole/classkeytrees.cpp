/*
 * Builds the registry changes that register a class, and snapshots the key trees concerned so that
 * they can be put back. KeepKeyTrees has to run before the registration is applied; AddPutBack
 * later compares each snapshot with the registry and adds the changes that restore it.
 */
#include "framework/ole/classkeytrees_private.h"

#include <algorithm>
#include <iterator>

namespace zem {

RegistryChanges ClassRegistrationChanges(REFCLSID clsid, const std::string& progId, const std::string& localServer) {
    const std::string classId = GuidToString(clsid);
    const std::string clsidKey = "CLSID\\" + classId;
    RegistryChanges changes;
    // The two steps that depend on an absent key come first, because creating a subkey such as
    // progId\CLSID also creates its parent.
    changes.SetStringIfKeyAbsent(progId, "", progId)
        .SetStringIfKeyAbsent(clsidKey, "", progId)
        .SetString(progId + "\\CLSID", "", classId)
        .SetString(clsidKey + "\\ProgID", "", progId)
        .SetString(clsidKey + "\\InprocHandler32", "", "ole32.dll")
        .SetString(clsidKey + "\\LocalServer32", "", localServer);
    return changes;
}

bool KeepKeyTrees(std::vector<KeptKeyTree>& kept, const std::string& progId, const std::string& classKey) {
    // New snapshots gather here and join kept only at the end, so a failed read leaves kept as it
    // was.
    std::vector<KeptKeyTree> more;
    for (const std::string& path : {progId, classKey}) {
        // A path already kept is skipped, so its earliest snapshot stands.
        if (std::any_of(kept.begin(), kept.end(), [&](const KeptKeyTree& tree) { return tree.path == path; })) {
            continue;
        }
        KeptKeyTree tree{path, {}, {}};
        if (const LSTATUS read = ReadRegistryKeys(path, true, tree.keys);
            read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        // Walks up from the nearest ancestor: "CLSID\{id}" checks "CLSID", and a path without a
        // backslash checks nothing. Stopping at slash 0 matters, since slash - 1 would wrap round
        // and search the whole path again.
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
    std::move(more.begin(), more.end(), std::back_inserter(kept));
    return true;
}

void AddPutBack(const std::vector<KeptKeyTree>& kept, RegistryChanges& changes) {
    for (const KeptKeyTree& tree : kept) {
        std::vector<RegistryKeyContents> now;
        const LSTATUS read = ReadRegistryKeys(tree.path, true, now);
        // A tree with no kept keys was absent, so it counts as unchanged only if it is still not
        // found.
        if (read == (tree.keys.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS) && now == tree.keys) {
            continue;
        }
        // The whole tree goes first, so keys and values added since the snapshot do not survive
        // among the restored ones.
        changes.DeleteTree(tree.path);
        for (const RegistryKeyContents& key : tree.keys) {
            changes.CreateKey(key.path);
            for (const RegistryValue& value : key.values) {
                changes.SetValue(key.path, value.name, value.type, value.data);
            }
        }
        // Ancestors were recorded deepest first, so a child is gone before its parent is tested
        // for being empty; one that others now use stays.
        for (const std::string& ancestor : tree.madeAncestors) {
            changes.DeleteKeyIfEmpty(ancestor);
        }
    }
}

}  // namespace zem
