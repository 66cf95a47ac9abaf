#include <string_view>

#include "framework/sys/registrychanges_private.h"

namespace zem {

using Kind = RegistryChange::Kind;

// Defaulted here rather than in registry.h because copying or destroying the list needs
// RegistryChange as a complete type.
RegistryChanges::RegistryChanges() = default;
RegistryChanges::~RegistryChanges() = default;
RegistryChanges::RegistryChanges(const RegistryChanges&) = default;
RegistryChanges& RegistryChanges::operator=(const RegistryChanges&) = default;
RegistryChanges::RegistryChanges(RegistryChanges&&) noexcept = default;
RegistryChanges& RegistryChanges::operator=(RegistryChanges&&) noexcept = default;

bool RegistryChanges::Empty() const {
    return m_changes.empty();
}

RegistryChanges& RegistryChanges::CreateKey(const std::string& key) {
    m_changes.push_back({Kind::CreateKey, key, {}, REG_NONE, {}});
    return *this;
}

RegistryChanges& RegistryChanges::SetValue(const std::string& key, const std::string& name, DWORD type,
                                           std::string data) {
    m_changes.push_back({Kind::SetValue, key, name, type, std::move(data)});
    return *this;
}

RegistryChanges& RegistryChanges::SetString(const std::string& key, const std::string& name, const std::string& text) {
    // The terminator is part of the stored data: "ab" becomes 3 bytes.
    return SetValue(key, name, REG_SZ, text + '\0');
}

RegistryChanges& RegistryChanges::SetStringIfKeyAbsent(const std::string& key, const std::string& name,
                                                       const std::string& text) {
    m_changes.push_back({Kind::SetValueIfKeyAbsent, key, name, REG_SZ, text + '\0'});
    return *this;
}

RegistryChanges& RegistryChanges::DeleteValue(const std::string& key, const std::string& name) {
    m_changes.push_back({Kind::DeleteValue, key, name, REG_NONE, {}});
    return *this;
}

RegistryChanges& RegistryChanges::DeleteValues(const std::string& key) {
    m_changes.push_back({Kind::DeleteValues, key, {}, REG_NONE, {}});
    return *this;
}

RegistryChanges& RegistryChanges::DeleteTree(const std::string& key) {
    m_changes.push_back({Kind::DeleteTree, key, {}, REG_NONE, {}});
    return *this;
}

RegistryChanges& RegistryChanges::DeleteKeyIfEmpty(const std::string& key) {
    m_changes.push_back({Kind::DeleteKeyIfEmpty, key, {}, REG_NONE, {}});
    return *this;
}

const std::vector<RegistryChange>& ChangeList(const RegistryChanges& changes) {
    return changes.m_changes;
}

bool JoinKeyPath(const std::string& parent, const char* subKey, std::string& out) {
    out = parent;
    const std::string_view sub = subKey != nullptr ? subKey : "";
    std::size_t begin = 0;
    while (begin < sub.size()) {
        std::size_t end = sub.find('\\', begin);
        if (end == std::string_view::npos) {
            end = sub.size();
        }
        // Catches a leading or doubled "\"; out then holds only the names joined so far.
        if (end == begin) {
            return false;
        }
        if (!out.empty()) {
            out += '\\';
        }
        out.append(sub.substr(begin, end - begin));
        begin = end + 1;
    }
    // A trailing "\" passes the loop unnoticed: for "a\" begin becomes 2, the size, and the loop
    // ends, so it is caught here.
    return sub.empty() || sub.back() != '\\';
}

bool IsValidKeyPath(const std::string& path) {
    std::string joined;
    // c_str() ends at the first zero byte, so joined comes out shorter than a path that contains
    // one and the comparison fails.
    return JoinKeyPath("", path.c_str(), joined) && joined == path;
}

bool IsValidChange(const RegistryChange& change) {
    return IsValidKeyPath(change.key) && change.name.find('\0') == std::string::npos &&
           !(change.kind == RegistryChange::Kind::DeleteTree && change.key.empty());
}

}  // namespace zem
