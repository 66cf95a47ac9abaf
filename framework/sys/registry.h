#pragma once
// The registry under HKEY_CLASSES_ROOT, kept in one SQLite file.
//
// The store is the file named by ZEMSERVER_REGISTRY, else
// ${XDG_CONFIG_HOME:-~/.config}/zemserver/registry.db. A store path that is a symbolic link
// is followed: the store is the link's target, created there when missing (its folder must
// exist), so a user may keep it elsewhere and link it. Key paths use "\" between
// names; names of keys and values compare without regard to ASCII case, as the registry's
// do. Values keep their type and bytes.
//
// Several connections at once. Every write is one atomic transaction. Readers never wait
// for writers and see the last committed state (the store keeps a write-ahead journal, the
// files "-wal" and "-shm" beside it; the first change that finds the store free switches an
// older store to it). A writer waits for another writer, in this or another process, up to
// the bound of registrywait.h, then gives up with ERROR_BUSY and changes nothing. A store
// the caller may read but not write is still read with every committed change, also those
// only in its "-wal" (read through a private copy in $TMPDIR or /tmp); where such a copy
// cannot be made, its reads fail with ERROR_CANTREAD, told as below, and never give the
// older state of the file alone.
//
// The store marks its file as its own (SQLite's application_id). Another program's SQLite
// file at the store's path is never changed: its reads fail with ERROR_CANTREAD and its
// writes with ERROR_ACCESS_DENIED, told as below. A store made before the mark (without it,
// with exactly the store's tables) is read, and marked by its next change.
//
// A store that is there but cannot be read (locked past the bound, no database at all, a
// file the user may not read, a path that is no regular file, such as a folder or a FIFO,
// or a loop of links) fails its reads with ERROR_BUSY or ERROR_CANTREAD, never as a missing
// key; the first such failure of each store in the process is told on standard error as
// one line naming the store and the reason. Nothing but a regular file is ever opened, so
// no call blocks on what sits at the store's path. Links are followed up to the system's
// limit.
//
// Access follows the registry's rules as the system relies on them:
//  - RegOpenKeyEx finds existing keys only. With KEY_READ it never creates the file; with
//    KEY_WRITE it fails (ERROR_ACCESS_DENIED) when the store cannot be written.
//  - RegCreateKeyEx creates the key and every missing key above it; a missing store is
//    created with its folder, readable by the user only. It fails where the store cannot
//    be created or written (ERROR_ACCESS_DENIED), which is how missing rights show here.
// Every call returns ERROR_SUCCESS or an error code; nothing is thrown. Names reach SQLite
// only as bound parameters.
//
// On Windows the store is the registry itself and the calls are the platform's; what
// differs there is in registry_win32.h.

#include <memory>
#include <string>
#include <vector>

#include "framework/core/types.h"

#ifndef ZEM_PLATFORM_API
struct RegistryKey;
using HKEY = RegistryKey*;
using LSTATUS = LONG;
using REGSAM = DWORD;

// The root key. Never closed.
extern const HKEY HKEY_CLASSES_ROOT;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_DISK_FULL = 112;
inline constexpr LSTATUS ERROR_BUSY = 170;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_CANTREAD = 1012;
inline constexpr LSTATUS ERROR_CANTWRITE = 1013;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens the existing key lpSubKey below hKey ("" opens hKey itself, anew).
LSTATUS RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);

// Opens lpSubKey below hKey, creating it and the keys above it when missing.
// lpdwDisposition (optional) tells whether it was created or found.
LSTATUS RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass, DWORD dwOptions,
                       REGSAM samDesired, void* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);

// Reads value lpValueName (null or "" is the key's default value). lpType and lpData are
// optional. With lpData, *lpcbData is the buffer's size on the way in and the value's size
// on the way out; a buffer too small gives ERROR_MORE_DATA with the needed size and no
// bytes copied. A missing value gives ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                        DWORD* lpcbData);

// Stores cbData bytes as value lpValueName of type dwType. The key must be open for writing.
LSTATUS RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                      DWORD cbData);

// Removes a value; ERROR_FILE_NOT_FOUND when there was none.
LSTATUS RegDeleteValue(HKEY hKey, const char* lpValueName);

// Removes lpSubKey below hKey with all its values and subkeys; ERROR_FILE_NOT_FOUND when
// it did not exist. hKey itself (lpSubKey null or "") loses its values and subkeys only.
LSTATUS RegDeleteTree(HKEY hKey, const char* lpSubKey);

// Removes lpSubKey below hKey with its values when it has no subkeys; ERROR_ACCESS_DENIED
// (and nothing removed) when it has, ERROR_FILE_NOT_FOUND when it did not exist.
LSTATUS RegDeleteKey(HKEY hKey, const char* lpSubKey);

// Releases a key opened by the calls above. Closing HKEY_CLASSES_ROOT does nothing.
LSTATUS RegCloseKey(HKEY hKey);
#endif

// The store file in use: the setting read from the environment at each call.
std::string RegistryStorePath();

namespace zem {

// Holds one open key and releases it when it goes. Opening into it replaces (and
// releases) the key it held only when the open succeeds.
class ScopedRegKey {
public:
    ScopedRegKey() = default;
    ~ScopedRegKey() { Close(); }
    ScopedRegKey(const ScopedRegKey&) = delete;
    ScopedRegKey& operator=(const ScopedRegKey&) = delete;

    LSTATUS Open(HKEY hParent, const char* lpSubKey, REGSAM samDesired);
    LSTATUS Create(HKEY hParent, const char* lpSubKey, REGSAM samDesired, DWORD* lpdwDisposition = nullptr);
    void Close();

    HKEY Get() const { return m_hKey; }
    explicit operator bool() const { return m_hKey != nullptr; }

private:
    HKEY m_hKey = nullptr;
};

// Several changes to the store applied as one transaction: all of them or none, and no
// other reader or writer (in this or another process) sees any of them before the whole
// set is committed. Changes apply in the order they were added, each seeing the ones
// before it. Key paths are full paths under HKEY_CLASSES_ROOT ("" is the root itself),
// with the same name rules as the calls above.
struct RegistryChange;

class RegistryChanges {
public:
    // Creates the key and every missing key above it.
    RegistryChanges& CreateKey(const std::string& key);
    // Creates the key as CreateKey does and stores value name ("" is the default value).
    RegistryChanges& SetValue(const std::string& key, const std::string& name, DWORD type, std::string data);
    // A REG_SZ value: text and its terminating zero.
    RegistryChanges& SetString(const std::string& key, const std::string& name, const std::string& text);
    // SetString, but only when the key does not exist at that point of the transaction.
    RegistryChanges& SetStringIfKeyAbsent(const std::string& key, const std::string& name, const std::string& text);
    // Removes the value; nothing when the key or value is not there.
    RegistryChanges& DeleteValue(const std::string& key, const std::string& name);
    // Removes every value of the key, keeping its subkeys; nothing when it is not there.
    RegistryChanges& DeleteValues(const std::string& key);
    // Removes the key with its values and everything below it; nothing when it is not
    // there. The root cannot be removed (ApplyRegistryChanges refuses the set).
    RegistryChanges& DeleteTree(const std::string& key);
    // Removes the key and its values when it has no subkeys and is not the root; nothing
    // otherwise.
    RegistryChanges& DeleteKeyIfEmpty(const std::string& key);

    bool Empty() const;

    RegistryChanges();
    ~RegistryChanges();
    RegistryChanges(const RegistryChanges&);
    RegistryChanges& operator=(const RegistryChanges&);
    RegistryChanges(RegistryChanges&&) noexcept;
    RegistryChanges& operator=(RegistryChanges&&) noexcept;

private:
    // The list, in order, that the store's backends apply.
    friend const std::vector<RegistryChange>& ChangeList(const RegistryChanges& changes);
    std::vector<RegistryChange> m_changes;
};

// Applies every change of changes in one write transaction, waiting for other writers as
// every write does (registrywait.h). ERROR_SUCCESS once all of them are committed. On any failure nothing
// of the set is applied and the store is as it was:
//  - ERROR_INVALID_PARAMETER: a key path breaks the name rules, a value name holds a zero
//    character, or the root is to go;
//  - ERROR_ACCESS_DENIED: the store cannot be created or written (missing rights, a
//    read-only file, a folder in the way);
//  - ERROR_BUSY: another connection held the store past the writers' bound;
//  - ERROR_DISK_FULL: the disk had no room for the change (or for a new store);
//  - ERROR_CANTREAD / ERROR_CANTWRITE: the store refused a read or a write inside the
//    transaction (not a database, locked past the wait, a disk full, a failed commit).
// A set that only removes things succeeds without creating a missing store; an empty
// set touches nothing.
LSTATUS ApplyRegistryChanges(const RegistryChanges& changes);

// One value as the store keeps it.
struct RegistryValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// One key and its values, in name order.
struct RegistryKeyContents {
    std::string path;
    std::vector<RegistryValue> values;
    friend bool operator==(const RegistryKeyContents&, const RegistryKeyContents&) = default;
};

// Reads the key at path (a full path, "" the root), and with withSubkeys every key below
// it, in one read transaction, so that the result is one committed state. Keys come
// parents first, each followed by its subtree, siblings in name order (ASCII case
// ignored). ERROR_FILE_NOT_FOUND when the key (or the store) does not exist,
// ERROR_INVALID_PARAMETER for a path that breaks the name rules, ERROR_CANTREAD when the
// store cannot be read.
LSTATUS ReadRegistryKeys(const std::string& path, bool withSubkeys, std::vector<RegistryKeyContents>& out);

// The names of the keys directly below path, in name order; the same failures.
LSTATUS ReadRegistrySubkeyNames(const std::string& path, std::vector<std::string>& out);

}  // namespace zem
