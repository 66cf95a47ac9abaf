#pragma once
// The change records of RegistryChanges (registry.h), private to framework/sys: each store
// backend applies the list in order, each change seeing the ones before it, as one
// transaction (all of them or none).

#include <string>
#include <vector>

#include "framework/sys/registry.h"

namespace zem {

struct RegistryChange {
    enum class Kind {
        CreateKey,            // the key and every missing key above it
        SetValue,             // CreateKey, then the value
        SetValueIfKeyAbsent,  // SetValue, only when the key is not there at that point
        DeleteValue,          // nothing when the key or value is not there
        DeleteValues,         // every value of the key, its subkeys stay
        DeleteTree,           // the key, its values and everything below it
        DeleteKeyIfEmpty,     // the key and its values, only when it has no subkeys
        DeleteContents,       // the key's values and everything below it; the key stays
    };
    Kind kind;
    std::string key;  // a full path under HKEY_CLASSES_ROOT, "" the root
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

const std::vector<RegistryChange>& ChangeList(const RegistryChanges& changes);

// Whether path is a full key path as the handle calls build them: no empty names, no zero
// bytes; "" is the root.
bool IsValidKeyPath(const std::string& path);

// Whether a set may hold change: a valid key path, a value name without a zero byte (a
// name is a C string everywhere else, so one with a zero in it could never be named again),
// and not the root to remove.
bool IsValidChange(const RegistryChange& change);

// Joins a parent path and a relative key path into out; false for an empty name inside it.
bool JoinKeyPath(const std::string& parent, const char* subKey, std::string& out);

}  // namespace zem
