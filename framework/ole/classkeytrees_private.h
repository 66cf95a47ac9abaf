#pragma once
// The key trees of a class's registration, the same on every platform: the entries that
// register it (oleregistration.h), and the trees as a RegistrationRecord keeps them, read
// before the first change and put back by one set of changes.

#include <string>
#include <vector>

#include "framework/core/guid.h"
#include "framework/sys/registry.h"

namespace zem {

// The class's entries (the table of oleregistration.h), localServer being LocalServer32's
// value; LocalServer32 comes last, so that a set cut short leaves no class that COM or the
// bus would start from half an entry.
RegistryChanges ClassRegistrationChanges(REFCLSID clsid, const std::string& progId, const std::string& localServer);

struct KeptKeyTree {
    std::string path;
    std::vector<RegistryKeyContents> keys;   // empty when the key was not there
    std::vector<std::string> madeAncestors;  // keys above it that were not there, deepest first
};

// Adds to kept the trees at progId and classKey that it does not hold yet, as they are
// now. False, and kept as it was, when one of them cannot be read.
bool KeepKeyTrees(std::vector<KeptKeyTree>& kept, const std::string& progId, const std::string& classKey);

// Adds to changes what puts every tree of kept back as it was. A tree that is as it was
// is left alone (on Windows a rebuilt key would lose its access list).
void AddPutBack(const std::vector<KeptKeyTree>& kept, RegistryChanges& changes);

}  // namespace zem
