/*
 * Carries the registry calls of registry.h over to the Windows registry. Reads of whole keys go
 * through HKEY_CLASSES_ROOT, the system's merged view of machine and user classes, while writes go
 * through a WriteRoot, which picks that same root for an elevated process and the user's own
 * classes otherwise. A set of changes is checked in full, then applied one by one by OrderedApply,
 * which records an undo action for what each change alters and runs them backwards unless Commit
 * was reached. The recursive readers serve both the public read functions and the copies that the
 * roll-back rebuilds keys from.
 */
#include "framework/sys/registry_win32.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "framework/sys/registry.h"
#include "framework/sys/registrychanges_private.h"

namespace {

constexpr char kUserClasses[] = "Software\\Classes";

// Just the rights to set values or create subkeys count as writing: KEY_WRITE (0x20006) shares
// bits 0x6 with the mask, KEY_READ (0x20019) shares none.
bool WantsWrite(REGSAM sam) {
    return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

// The root the framework writes through: HKEY_CLASSES_ROOT, or the user's classes (opened
// here and closed with the object).
class WriteRoot {
public:
    // For an elevated process the member defaults already describe a usable root, so nothing is
    // opened. Otherwise the user's classes key is created when missing, and callers must check
    // Status() before they use Get().
    WriteRoot() {
        if (!zem::RegistryWritesGoToMachine()) {
            m_status = ::RegCreateKeyExA(HKEY_CURRENT_USER, kUserClasses, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr);
            // Only a handle opened here is closed by the destructor; the predefined
            // HKEY_CLASSES_ROOT and a failed open leave this false.
            m_owned = m_status == ERROR_SUCCESS;
        }
    }
    ~WriteRoot() {
        if (m_owned) {
            ::RegCloseKey(m_hKey);
        }
    }
    WriteRoot(const WriteRoot&) = delete;
    WriteRoot& operator=(const WriteRoot&) = delete;

    LSTATUS Status() const { return m_status; }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = HKEY_CLASSES_ROOT;
    bool m_owned = false;
    LSTATUS m_status = ERROR_SUCCESS;
};

// An empty parent is the root, so Join("", "a") gives "a" without a leading separator, and
// Join("a", "b") gives "a\b".
std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + '\\' + name;
}

// ASCII case ignored, as the registry compares names; "\" first, so that a key's subtree
// follows it before its next sibling.
bool NameBefore(const std::string& a, const std::string& b) {
    // The cast to unsigned char puts bytes above 127 after ASCII and keeps them clear of the -1
    // given to "\". Letters fold to lower case, so "a" (97) comes before "B" (98), and "_" (95)
    // comes before both.
    const auto rank = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' ? -1 : (u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

class Key {
public:
    Key() = default;
    ~Key() { Close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Closes the held key before opening, unlike ScopedRegKey, so root must not be the handle this
    // object holds.
    LSTATUS Open(HKEY root, const std::string& path, REGSAM sam) {
        Close();
        return ::RegOpenKeyExA(root, path.c_str(), 0, sam, &m_hKey);
    }
    LSTATUS Create(HKEY root, const std::string& path, DWORD* disposition = nullptr) {
        Close();
        return ::RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 &m_hKey, disposition);
    }
    void Close() {
        if (m_hKey != nullptr) {
            ::RegCloseKey(m_hKey);
            m_hKey = nullptr;
        }
    }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

bool KeyExists(HKEY root, const std::string& path) {
    Key key;
    return key.Open(root, path, KEY_READ) == ERROR_SUCCESS;
}

// The value name of an open key, nothing when it has none (or it cannot be read).
std::optional<zem::RegistryValue> ReadValue(HKEY hKey, const std::string& name) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer this call reports just the type and size, which the loop uses for its first
    // allocation.
    LSTATUS status = ::RegQueryValueExA(hKey, name.c_str(), nullptr, &type, nullptr, &size);
    std::string data;
    // The value may change between two calls. If 10 bytes were reported and it has since grown to
    // 30, the read gives ERROR_MORE_DATA with size set to 30, and the next pass makes room for
    // that.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        status = ::RegQueryValueExA(hKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_SUCCESS) {
            // Cuts the buffer to what was really read, in case the value shrank after its size was
            // asked.
            data.resize(size);
            return zem::RegistryValue{name, type, std::move(data)};
        }
    }
    return std::nullopt;
}

enum class Names { Values, Subkeys };

// The names of the key's values or subkeys, in the registry's order.
LSTATUS ReadNames(HKEY hKey, Names which, std::vector<std::string>& out) {
    DWORD longestSubkey = 0;
    DWORD longestValue = 0;
    const LSTATUS status = ::RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, nullptr, &longestSubkey, nullptr,
                                              nullptr, &longestValue, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The reported lengths leave out the terminating zero, which the listing calls need room for;
    // hence the one extra character, also for a key whose longest name is empty.
    std::string name((which == Names::Values ? longestValue : longestSubkey) + 1, '\0');
    for (DWORD i = 0;;) {
        // Set anew on each pass, because the call overwrites it: it goes in as the buffer's size
        // and comes out as the name's length without the zero.
        DWORD length = static_cast<DWORD>(name.size());
        const LSTATUS listed = which == Names::Values
                                   ? ::RegEnumValueA(hKey, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr)
                                   : ::RegEnumKeyExA(hKey, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (listed == ERROR_MORE_DATA) {
            // A longer name added since the sizes were asked: again, with room for it.
            name.resize(name.size() * 2);
            continue;
        }
        if (listed != ERROR_SUCCESS) {
            return listed;
        }
        // The index moves on only after a name was stored, so a pass that ran out of room asks for
        // the same entry again.
        out.emplace_back(name.data(), length);
        ++i;
    }
}

// The key's values in name order.
LSTATUS ReadValues(HKEY hKey, std::vector<zem::RegistryValue>& out) {
    std::vector<std::string> names;
    if (const LSTATUS status = ReadNames(hKey, Names::Values, names); status != ERROR_SUCCESS) {
        return status;
    }
    for (const std::string& name : names) {
        // A value that ReadValue cannot return, such as one deleted since the names were listed,
        // is left out without failing the whole read.
        if (auto value = ReadValue(hKey, name)) {
            out.push_back(std::move(*value));
        }
    }
    std::sort(out.begin(), out.end(),
              [](const zem::RegistryValue& a, const zem::RegistryValue& b) { return NameBefore(a.name, b.name); });
    return ERROR_SUCCESS;
}

// The key's subkeys' names in name order.
LSTATUS ReadSubkeyNames(HKEY hKey, std::vector<std::string>& out) {
    const LSTATUS status = ReadNames(hKey, Names::Subkeys, out);
    // Sorts even after a failed listing, when out may hold part of the names; callers must go by
    // the status, not by what out contains.
    std::sort(out.begin(), out.end(), NameBefore);
    return status;
}

// The key at path and, with withSubkeys, its whole subtree, parents first.
LSTATUS ReadTree(HKEY root, const std::string& path, bool withSubkeys, std::vector<zem::RegistryKeyContents>& out) {
    // Stays open while the subkeys are read, so the recursion holds one handle for each level of
    // the tree.
    Key key;
    if (const LSTATUS status = key.Open(root, path, KEY_READ); status != ERROR_SUCCESS) {
        return status;
    }
    zem::RegistryKeyContents contents{path, {}};
    if (const LSTATUS status = ReadValues(key.Get(), contents.values); status != ERROR_SUCCESS) {
        return status;
    }
    // Added before any subkey is visited, which gives the order WriteTree relies on: a key "a"
    // with subkeys "b" and "c" yields "a", "a\b", "a\c". After a later failure these entries
    // remain in out, and the caller has to drop them.
    out.push_back(std::move(contents));
    if (!withSubkeys) {
        return ERROR_SUCCESS;
    }
    std::vector<std::string> names;
    if (const LSTATUS status = ReadSubkeyNames(key.Get(), names); status != ERROR_SUCCESS) {
        return status;
    }
    for (const std::string& name : names) {
        const LSTATUS status = ReadTree(root, Join(path, name), true, out);
        // A subkey removed since it was listed is simply gone.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

// Writes the bytes exactly as held, so string data must already include its terminating zero: the
// text "abc" is four bytes here.
LSTATUS WriteValue(HKEY hKey, const zem::RegistryValue& value) {
    return ::RegSetValueExA(hKey, value.name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                            static_cast<DWORD>(value.data.size()));
}

// Rebuilds keys read by ReadTree (parents come first).
LSTATUS WriteTree(HKEY root, const std::vector<zem::RegistryKeyContents>& keys) {
    // Creating a key that exists merely opens it, so this also works where part of the tree is
    // still there. Values found in the copy are overwritten; others are left alone.
    for (const zem::RegistryKeyContents& contents : keys) {
        Key key;
        if (const LSTATUS status = key.Create(root, contents.path); status != ERROR_SUCCESS) {
            return status;
        }
        for (const zem::RegistryValue& value : contents.values) {
            if (const LSTATUS status = WriteValue(key.Get(), value); status != ERROR_SUCCESS) {
                return status;
            }
        }
    }
    return ERROR_SUCCESS;
}

using Change = zem::RegistryChange;
using Kind = zem::RegistryChange::Kind;
using zem::IsValidKeyPath;
using Undo = std::function<void()>;

// Applies a set in order, keeping for each change what puts things back as they were.
class OrderedApply {
public:
    // The root handle is borrowed and is copied into the undo actions, so it must stay open until
    // this object is destroyed.
    explicit OrderedApply(HKEY root) : m_root(root) {}

    // Undo actions run last to first, since each one expects the state its own change left behind.
    // For a value set in a newly created key, the value is put back first and the created branch
    // is removed after it. Their failures are not reported, as the caller already returns the
    // error that stopped the set.
    ~OrderedApply() {
        if (!m_committed) {
            for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo) {
                (*undo)();
            }
        }
    }
    OrderedApply(const OrderedApply&) = delete;
    OrderedApply& operator=(const OrderedApply&) = delete;

    void Commit() { m_committed = true; }

    LSTATUS Apply(const Change& change) {
        switch (change.kind) {
        case Kind::CreateKey: {
            Key key;
            return CreateKey(change.key, key);
        }
        case Kind::SetValue:
            return SetValue(change);
        case Kind::SetValueIfKeyAbsent:
            // Checked when this change's turn comes, so a key created earlier in the same set
            // counts as present and the value is then not written.
            return KeyExists(m_root, change.key) ? ERROR_SUCCESS : SetValue(change);
        case Kind::DeleteValue:
            return DeleteValue(change.key, change.name);
        case Kind::DeleteValues:
            return DeleteValues(change.key);
        case Kind::DeleteTree:
            return DeleteTree(change.key);
        case Kind::DeleteKeyIfEmpty:
            return DeleteKeyIfEmpty(change.key);
        case Kind::DeleteContents:
            return RemoveKey(change.key, Removal::ContentsOnly);
        }
        return ERROR_INVALID_PARAMETER;
    }

private:
    // Opens the key at path, creating it and the keys above it; a created branch is removed
    // again by the roll-back.
    LSTATUS CreateKey(const std::string& path, Key& key) {
        // Finds the topmost key that is missing, before anything is created. For "a\b\c" the
        // prefixes tried are "a", "a\b" and "a\b\c"; if just "a" exists, firstMissing is "a\b",
        // and deleting that tree undoes both new keys while leaving "a". An empty path is the root
        // and skips the search.
        std::string firstMissing;
        for (std::size_t end = 0; end != std::string::npos && !path.empty();) {
            end = path.find('\\', end + 1);
            const std::string prefix = path.substr(0, end);
            if (!KeyExists(m_root, prefix)) {
                firstMissing = prefix;
                break;
            }
        }
        const LSTATUS status = key.Create(m_root, path);
        if (status == ERROR_SUCCESS && !firstMissing.empty()) {
            m_undo.emplace_back([root = m_root, firstMissing] { ::RegDeleteTreeA(root, firstMissing.c_str()); });
        }
        return status;
    }

    // Records how to put one value back: the old content is rewritten, or, when old is empty, the
    // value is deleted because it did not exist before. The key is opened again by its path, since
    // the handle used for the change is closed by the time of a roll-back.
    void KeepValue(const std::string& path, const std::string& name, std::optional<zem::RegistryValue> old) {
        m_undo.emplace_back([root = m_root, path, name, old = std::move(old)] {
            Key key;
            if (key.Open(root, path, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
                return;
            }
            if (old) {
                WriteValue(key.Get(), *old);
            } else {
                ::RegDeleteValueA(key.Get(), name.c_str());
            }
        });
    }

    LSTATUS SetValue(const Change& change) {
        Key key;
        if (const LSTATUS status = CreateKey(change.key, key); status != ERROR_SUCCESS) {
            return status;
        }
        // The old value must be read, and its undo recorded, before the write replaces it.
        // CreateKey has recorded its own undo by now, so a failed write still takes a newly
        // created key away again.
        KeepValue(change.key, change.name, ReadValue(key.Get(), change.name));
        return WriteValue(key.Get(), zem::RegistryValue{change.name, change.type, change.data});
    }

    LSTATUS DeleteValue(const std::string& path, const std::string& name) {
        Key key;
        const LSTATUS opened = key.Open(m_root, path, KEY_ALL_ACCESS);
        if (opened == ERROR_FILE_NOT_FOUND) {
            return ERROR_SUCCESS;
        }
        if (opened != ERROR_SUCCESS) {
            return opened;
        }
        // A missing value is success, as is a missing key above: the change asks for a state that
        // already holds, and there is nothing to undo.
        auto old = ReadValue(key.Get(), name);
        if (!old) {
            return ERROR_SUCCESS;
        }
        const LSTATUS status = ::RegDeleteValueA(key.Get(), name.c_str());
        if (status == ERROR_SUCCESS) {
            // Recorded after the deletion succeeded; a refused deletion leaves the value in place
            // and needs no undo.
            KeepValue(path, name, std::move(old));
        }
        return status;
    }

    LSTATUS DeleteValues(const std::string& path) {
        Key key;
        const LSTATUS opened = key.Open(m_root, path, KEY_READ);
        if (opened == ERROR_FILE_NOT_FOUND) {
            return ERROR_SUCCESS;
        }
        std::vector<zem::RegistryValue> values;
        // A failed open is passed on through the same status check as a failed read. The values
        // are all read before the first is deleted, because deleting during a listing by index
        // would shift the entries.
        if (const LSTATUS status = opened == ERROR_SUCCESS ? ReadValues(key.Get(), values) : opened;
            status != ERROR_SUCCESS) {
            return status;
        }
        for (const zem::RegistryValue& value : values) {
            // Each deletion records its own undo, so a failure part-way still lets the roll-back
            // restore the values already removed.
            if (const LSTATUS status = DeleteValue(path, value.name); status != ERROR_SUCCESS) {
                return status;
            }
        }
        return ERROR_SUCCESS;
    }

    enum class Removal { KeyOnly, WholeTree, ContentsOnly };

    // Removes the key at path (or, ContentsOnly, its values and subkeys) after reading all
    // that the roll-back needs to rebuild it.
    LSTATUS RemoveKey(const std::string& path, Removal removal) {
        // KeyOnly copies just the key and its values, which is enough because it is used for a key
        // found to have no subkeys.
        const bool wholeTree = removal != Removal::KeyOnly;
        std::vector<zem::RegistryKeyContents> old;
        const LSTATUS read = ReadTree(m_root, path, wholeTree, old);
        if (read == ERROR_FILE_NOT_FOUND) {
            return ERROR_SUCCESS;
        }
        if (read != ERROR_SUCCESS) {
            return read;
        }
        const LSTATUS status = Remove(path, removal);
        if (status == ERROR_SUCCESS || wholeTree) {
            // A tree removal refused half-way may have removed part of it.
            m_undo.emplace_back([root = m_root, old = std::move(old)] { WriteTree(root, old); });
        }
        // The key was there when it was read, so ERROR_FILE_NOT_FOUND here means it went in the
        // meantime, which is the result wanted.
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }

    LSTATUS Remove(const std::string& path, Removal removal) {
        switch (removal) {
        case Removal::KeyOnly:
            // RegDeleteKeyA refuses a key that has subkeys, so one added after the check in
            // DeleteKeyIfEmpty makes the change fail instead of being lost with its parent.
            return ::RegDeleteKeyA(m_root, path.c_str());
        case Removal::WholeTree:
            return ::RegDeleteTreeA(m_root, path.c_str());
        case Removal::ContentsOnly: {
            Key key;
            const LSTATUS opened = key.Open(m_root, path, KEY_ALL_ACCESS);
            // With a null subkey name RegDeleteTreeA clears the values and subkeys of the opened
            // key and keeps the key itself.
            return opened == ERROR_SUCCESS ? ::RegDeleteTreeA(key.Get(), nullptr) : opened;
        }
        }
        return ERROR_INVALID_PARAMETER;
    }

    LSTATUS DeleteTree(const std::string& path) { return RemoveKey(path, Removal::WholeTree); }

    // Empty means without subkeys here: values do not keep the key from being removed. The root, a
    // missing key and a key with subkeys are all left as they are, with success.
    LSTATUS DeleteKeyIfEmpty(const std::string& path) {
        if (path.empty()) {
            return ERROR_SUCCESS;
        }
        Key key;
        const LSTATUS opened = key.Open(m_root, path, KEY_READ);
        if (opened == ERROR_FILE_NOT_FOUND) {
            return ERROR_SUCCESS;
        }
        std::vector<std::string> subkeys;
        if (const LSTATUS status = opened == ERROR_SUCCESS ? ReadSubkeyNames(key.Get(), subkeys) : opened;
            status != ERROR_SUCCESS) {
            return status;
        }
        // Windows keeps a deleted key until its last handle is closed, so this handle is released
        // before the removal.
        key.Close();
        return subkeys.empty() ? RemoveKey(path, Removal::KeyOnly) : ERROR_SUCCESS;
    }

    HKEY m_root;
    // In the order the changes were made; the destructor walks it backwards.
    std::vector<Undo> m_undo;
    bool m_committed = false;
};

}  // namespace

// There is no store file on this platform, so the text names the registry branch that writes go
// to.
std::string RegistryStorePath() {
    return zem::RegistryWritesGoToMachine() ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER\\Software\\Classes";
}

namespace zem {

// Asks the process token at each call and keeps no result. When the token cannot be opened or
// queried the answer is false, which sends writes to the user's classes.
bool RegistryWritesGoToMachine() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL asked = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    return asked && elevation.TokenIsElevated != 0;
}

LSTATUS ScopedRegKey::Open(HKEY hParent, const char* lpSubKey, REGSAM samDesired) {
    std::optional<WriteRoot> root;
    // Only a write directly under HKEY_CLASSES_ROOT is redirected. Without elevation such an open
    // looks in the user's classes alone, so a key present just in the machine's classes gives
    // ERROR_FILE_NOT_FOUND. Other parents are used as given, and reads keep the merged view.
    if (hParent == HKEY_CLASSES_ROOT && WantsWrite(samDesired)) {
        root.emplace();
        if (root->Status() != ERROR_SUCCESS) {
            return root->Status();
        }
        hParent = root->Get();
    }
    HKEY opened = nullptr;
    const LSTATUS status = ::RegOpenKeyExA(hParent, lpSubKey, 0, samDesired, &opened);
    if (status == ERROR_SUCCESS) {
        // The old key is released only now, so a failed open keeps it, and hParent may itself be
        // the key held so far. The new handle stays valid when the temporary root is closed on
        // return.
        Close();
        m_hKey = opened;
    }
    return status;
}

LSTATUS ScopedRegKey::Create(HKEY hParent, const char* lpSubKey, REGSAM samDesired, DWORD* lpdwDisposition) {
    std::optional<WriteRoot> root;
    // Creating may write whatever rights were asked for, so unlike Open this redirects without
    // looking at samDesired.
    if (hParent == HKEY_CLASSES_ROOT) {
        root.emplace();
        if (root->Status() != ERROR_SUCCESS) {
            return root->Status();
        }
        hParent = root->Get();
    }
    HKEY created = nullptr;
    const LSTATUS status = ::RegCreateKeyExA(hParent, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, samDesired,
                                             nullptr, &created, lpdwDisposition);
    if (status == ERROR_SUCCESS) {
        Close();
        m_hKey = created;
    }
    return status;
}

void ScopedRegKey::Close() {
    if (m_hKey != nullptr) {
        ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

LSTATUS ApplyRegistryChanges(const RegistryChanges& changes) {
    // The whole set is checked before the registry is touched, so an invalid change at the end
    // stops the earlier ones from being applied.
    for (const Change& change : ChangeList(changes)) {
        if (!zem::IsValidChange(change)) {
            return ERROR_INVALID_PARAMETER;
        }
    }
    // Must come before WriteRoot, which may create the user's classes key; an empty set is to
    // leave no trace.
    if (changes.Empty()) {
        return ERROR_SUCCESS;
    }
    WriteRoot root;
    if (root.Status() != ERROR_SUCCESS) {
        return root.Status();
    }
    // Declared after root so that it is destroyed first: on an early return the undo actions still
    // need root's handle open.
    OrderedApply apply(root.Get());
    for (const Change& change : ChangeList(changes)) {
        if (const LSTATUS status = apply.Apply(change); status != ERROR_SUCCESS) {
            // Leaves without Commit, so the destructor of apply rolls back the changes made so
            // far, including what the failed one had recorded.
            return status;
        }
    }
    apply.Commit();
    return ERROR_SUCCESS;
}

LSTATUS ReadRegistryKeys(const std::string& path, bool withSubkeys, std::vector<RegistryKeyContents>& out) {
    out.clear();
    if (!IsValidKeyPath(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Reads the merged view, so keys written to the user's classes are found here too, along with
    // those of the machine.
    const LSTATUS status = ReadTree(HKEY_CLASSES_ROOT, path, withSubkeys, out);
    if (status != ERROR_SUCCESS) {
        // ReadTree may have added keys before it failed; callers get either the full result or an
        // empty list.
        out.clear();
    }
    return status;
}

LSTATUS ReadRegistrySubkeyNames(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    if (!IsValidKeyPath(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    Key key;
    if (const LSTATUS status = key.Open(HKEY_CLASSES_ROOT, path, KEY_READ); status != ERROR_SUCCESS) {
        return status;
    }
    const LSTATUS status = ReadSubkeyNames(key.Get(), out);
    // A listing that failed part-way leaves names behind, so they are dropped here for the same
    // reason as in ReadRegistryKeys.
    if (status != ERROR_SUCCESS) {
        out.clear();
    }
    return status;
}

}  // namespace zem
