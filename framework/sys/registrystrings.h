#pragma once
// Whole string values under HKEY_CLASSES_ROOT, one call each (several changes that belong
// together go through RegistryChanges in registry.h instead). Strings are stored as REG_SZ with
// their terminating zero, as the registry keeps them. Nothing is thrown.

#include <optional>
#include <string>

namespace zem {

// The string value name of key ("" is the key's default value), without its terminating
// zero; nothing when the key or value is missing or is no string.
std::optional<std::string> GetRegistryString(const std::string& key, const std::string& name = "");

// Creates key (and the keys above it) when missing and sets its string value name. False
// when the store cannot be written.
bool SetRegistryString(const std::string& key, const std::string& name, const std::string& text);

// False also when the store cannot be read.
bool RegistryKeyExists(const std::string& key);

// Tells on standard error, the first time in the process for each store, key and value,
// that value name of key is there but cannot be read, and why (a reader that then uses its
// default is never silent about it).
void TellUnreadableValue(const std::string& key, const std::string& name, const std::string& why);

}  // namespace zem
