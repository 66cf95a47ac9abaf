#pragma once
// The key trees of a class's registration as a RegistrationRecord keeps them
// (oleregistration.h), the same on every platform: read before the first change, put back
// by one set of changes.

#include <string>
#include <vector>

#include "framework/sys/registry.h"

namespace zem {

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
