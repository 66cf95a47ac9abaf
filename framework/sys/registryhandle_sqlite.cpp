#include <cstdlib>
#include <cstring>

#include "framework/core/xdgfolders.h"
#include "framework/sys/registry.h"
#include "framework/sys/registryrows_sqlite.h"

using zem::RegistryChange;
using zem::store::ChangeApplier;
using zem::store::Connection;
using zem::store::OpenMode;
using Kind = RegistryChange::Kind;

struct RegistryKey {
    std::string path;  // "" is the root; names joined by "\"
    bool writable = false;
    bool isRoot = false;
    sqlite3* db = nullptr;
};

namespace {

RegistryKey g_root{"", true, true, nullptr};

bool IsValidHandle(HKEY hKey) {
    return hKey != nullptr && (hKey->isRoot || hKey->db != nullptr);
}

// Runs fn with a connection for hKey: the handle's own, or one opened for the call when hKey
// is the root. A read that finds the store unreadable is told once.
template <class Fn>
LSTATUS WithConnection(HKEY hKey, OpenMode mode, Fn&& fn) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    Connection opened;
    if (hKey->isRoot) {
        if (const LSTATUS status = zem::store::OpenStore(mode, opened); status != ERROR_SUCCESS) {
            return status;
        }
    }
    sqlite3* db = hKey->isRoot ? opened.Get() : hKey->db;
    const LSTATUS status = fn(db);
    return mode == OpenMode::Read ? zem::store::TellIfUnreadable(db, status) : status;
}

// Applies change to hKey's store in one write transaction once the key at path is known to
// exist (the answer is missingKey otherwise); changed tells whether it found something to do.
LSTATUS ChangeExistingKey(HKEY hKey, OpenMode mode, const std::string& path, LSTATUS missingKey,
                          const RegistryChange& change, bool* changed = nullptr) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!hKey->writable) {
        return ERROR_ACCESS_DENIED;
    }
    return WithConnection(hKey, mode, [&](sqlite3* db) {
        return zem::store::InWriteTransaction(db, [&](sqlite3* inTx) {
            bool exists = false;
            if (const LSTATUS status = zem::store::KeyExists(inTx, path, exists); status != ERROR_SUCCESS) {
                return status;
            }
            return exists ? ChangeApplier(inTx).Apply(change, changed) : missingKey;
        });
    });
}

HKEY NewHandle(std::string path, bool writable, Connection& db) {
    auto* key = new RegistryKey;
    key->path = std::move(path);
    key->writable = writable;
    key->db = db.Release();
    return key;
}

// The checks an open and a create share: where the new handle goes, the parent handle, and
// the full path of the sub-key.
LSTATUS ResolveSubKey(HKEY hKey, const char* lpSubKey, const HKEY* phkResult, std::string& path) {
    if (phkResult == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    return zem::JoinKeyPath(hKey->path, lpSubKey, path) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

bool WantsWrite(REGSAM sam) {
    return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

std::string ValueName(const char* lpValueName) {
    return lpValueName != nullptr ? lpValueName : "";
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &g_root;

std::string RegistryStorePath() {
    if (const char* store = std::getenv("ZEMSERVER_REGISTRY"); store != nullptr && *store != '\0') {
        return store;
    }
    const std::string config = zem::XdgConfigHome();
    return config.empty() ? std::string() : config + "/zemserver/registry.db";
}

LSTATUS RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, HKEY* phkResult) {
    std::string path;
    if (const LSTATUS status = ResolveSubKey(hKey, lpSubKey, phkResult, path); status != ERROR_SUCCESS) {
        return status;
    }
    const bool write = WantsWrite(samDesired);
    const OpenMode mode = write ? OpenMode::Write : OpenMode::Read;
    Connection db;
    if (const LSTATUS status = zem::store::OpenStore(mode, db); status != ERROR_SUCCESS) {
        return status;
    }
    bool exists = false;
    if (LSTATUS status = zem::store::KeyExists(db.Get(), path, exists); status != ERROR_SUCCESS) {
        return mode == OpenMode::Read ? zem::store::TellIfUnreadable(db.Get(), status) : status;
    }
    if (!exists) {
        return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(std::move(path), write, db);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD /*Reserved*/, char* /*lpClass*/, DWORD /*dwOptions*/,
                       REGSAM samDesired, void* /*lpSecurityAttributes*/, HKEY* phkResult, DWORD* lpdwDisposition) {
    std::string path;
    if (const LSTATUS status = ResolveSubKey(hKey, lpSubKey, phkResult, path); status != ERROR_SUCCESS) {
        return status;
    }
    Connection db;
    if (const LSTATUS status = zem::store::OpenStore(OpenMode::Create, db); status != ERROR_SUCCESS) {
        return status;
    }
    bool existed = false;
    const LSTATUS status = zem::store::InWriteTransaction(db.Get(), [&](sqlite3* inTx) {
        if (const LSTATUS found = zem::store::KeyExists(inTx, path, existed); found != ERROR_SUCCESS) {
            return found;
        }
        return existed ? ERROR_SUCCESS : ChangeApplier(inTx).Apply({Kind::CreateKey, path, {}, REG_NONE, {}});
    });
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (lpdwDisposition != nullptr) {
        *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    *phkResult = NewHandle(std::move(path), WantsWrite(samDesired), db);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* /*lpReserved*/, DWORD* lpType, BYTE* lpData,
                        DWORD* lpcbData) {
    if (lpData != nullptr && lpcbData == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithConnection(hKey, OpenMode::Read, [&](sqlite3* db) -> LSTATUS {
        zem::store::Statement st(db, "SELECT type, data FROM vals WHERE path = ?1 AND name = ?2");
        if (!st.Ok()) {
            return st.NoSchema() ? ERROR_FILE_NOT_FOUND : zem::store::StatusOf(db, ERROR_CANTREAD);
        }
        st.Bind(1, hKey->path).Bind(2, ValueName(lpValueName));
        const int rc = st.Step();
        if (rc == SQLITE_DONE) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (rc != SQLITE_ROW) {
            return zem::store::StatusOf(db, ERROR_CANTREAD);
        }
        const std::string data = st.Blob(1);
        if (lpType != nullptr) {
            *lpType = static_cast<DWORD>(st.Int(0));
        }
        if (lpcbData == nullptr) {
            return ERROR_SUCCESS;
        }
        const auto size = static_cast<DWORD>(data.size());
        if (lpData != nullptr) {
            if (size > *lpcbData) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size > 0) {
                std::memcpy(lpData, data.data(), size);
            }
        }
        *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                      DWORD cbData) {
    if (lpData == nullptr && cbData != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    const std::string data = cbData > 0 ? std::string(reinterpret_cast<const char*>(lpData), cbData) : std::string();
    return ChangeExistingKey(hKey, OpenMode::Create, hKey->path, ERROR_KEY_DELETED,
                             {Kind::SetValue, hKey->path, ValueName(lpValueName), dwType, data});
}

LSTATUS RegDeleteValue(HKEY hKey, const char* lpValueName) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    bool removed = false;
    const LSTATUS status =
        ChangeExistingKey(hKey, OpenMode::Write, hKey->path, ERROR_FILE_NOT_FOUND,
                          {Kind::DeleteValue, hKey->path, ValueName(lpValueName), REG_NONE, {}}, &removed);
    return status == ERROR_SUCCESS && !removed ? ERROR_FILE_NOT_FOUND : status;
}

LSTATUS RegDeleteTree(HKEY hKey, const char* lpSubKey) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string path;
    if (!zem::JoinKeyPath(hKey->path, lpSubKey, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool keepKey = lpSubKey == nullptr || *lpSubKey == '\0';
    return ChangeExistingKey(hKey, OpenMode::Write, path, ERROR_FILE_NOT_FOUND,
                             {keepKey ? Kind::DeleteContents : Kind::DeleteTree, path, {}, REG_NONE, {}});
}

LSTATUS RegDeleteKey(HKEY hKey, const char* lpSubKey) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string path;
    if (!zem::JoinKeyPath(hKey->path, lpSubKey, path) || path.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    bool removed = false;
    const LSTATUS status = ChangeExistingKey(hKey, OpenMode::Write, path, ERROR_FILE_NOT_FOUND,
                                             {Kind::DeleteKeyIfEmpty, path, {}, REG_NONE, {}}, &removed);
    return status == ERROR_SUCCESS && !removed ? ERROR_ACCESS_DENIED : status;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (hKey->isRoot) {
        return ERROR_SUCCESS;
    }
    sqlite3_close(hKey->db);
    delete hKey;
    return ERROR_SUCCESS;
}

namespace zem {

LSTATUS ScopedRegKey::Open(HKEY hParent, const char* lpSubKey, REGSAM samDesired) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyEx(hParent, lpSubKey, 0, samDesired, &opened);
    if (status == ERROR_SUCCESS) {
        Close();
        m_hKey = opened;
    }
    return status;
}

LSTATUS ScopedRegKey::Create(HKEY hParent, const char* lpSubKey, REGSAM samDesired, DWORD* lpdwDisposition) {
    HKEY created = nullptr;
    const LSTATUS status = RegCreateKeyEx(hParent, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, samDesired, nullptr,
                                          &created, lpdwDisposition);
    if (status == ERROR_SUCCESS) {
        Close();
        m_hKey = created;
    }
    return status;
}

void ScopedRegKey::Close() {
    if (m_hKey != nullptr) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

}  // namespace zem
