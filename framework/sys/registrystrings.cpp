#include "framework/sys/registrystrings.h"

#include "framework/sys/registry.h"

namespace zem {

std::optional<std::string> GetRegistryString(const std::string& key, const std::string& name) {
    ScopedRegKey k;
    if (k.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(k.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    std::string text(size, '\0');
    if (RegQueryValueEx(k.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(size);
    if (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

bool SetRegistryString(const std::string& key, const std::string& name, const std::string& text) {
    return ApplyRegistryChanges(RegistryChanges().SetString(key, name, text)) == ERROR_SUCCESS;
}

bool RegistryKeyExists(const std::string& key) {
    ScopedRegKey k;
    return k.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ) == ERROR_SUCCESS;
}

}  // namespace zem
