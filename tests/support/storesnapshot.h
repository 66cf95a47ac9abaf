#pragma once
// Everything a store holds, to compare before and after: a change that failed must leave
// it equal. Header-only: it uses the store layer, which the binaries that include it link.

#include <ostream>
#include <vector>

#include "framework/sys/registry.h"

namespace zemtest {

// Every key with its values; empty when there is no store.
inline std::vector<zem::RegistryKeyContents> StoreSnapshot() {
    std::vector<zem::RegistryKeyContents> keys;
    zem::ReadRegistryKeys("", true, keys);
    return keys;
}

}  // namespace zemtest

namespace zem {

// For test failure messages: one key a line, its values after it.
inline std::ostream& operator<<(std::ostream& out, const RegistryKeyContents& key) {
    out << "[" << key.path << "]";
    for (const RegistryValue& value : key.values) {
        out << " " << value.name << "(" << value.type << ")=" << value.data.size() << "B";
    }
    return out << "\n";
}

}  // namespace zem
