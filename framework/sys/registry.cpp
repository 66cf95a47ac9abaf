#include "framework/sys/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "framework/core/diagnosticlog.h"
#include "framework/core/xdgfolders.h"
#include "framework/sys/registrywait.h"

struct RegistryKey {
    std::string path;  // "" is the root; names joined by "\"
    bool writable = false;
    bool isRoot = false;
    sqlite3* db = nullptr;
};

namespace {

RegistryKey g_root{"", true, true, nullptr};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS vals(path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(path, name)) WITHOUT ROWID;";

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_rc == SQLITE_OK; }
    // Why preparing failed: SQLITE_ERROR when a table is missing (the store has no schema
    // yet), SQLITE_BUSY, SQLITE_NOTADB and the like when the store cannot be read.
    int Code() const { return m_rc; }
    Statement& Bind(int i, std::string_view text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, long long value) {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    Statement& BindBlob(int i, const void* data, int size) {
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob(m_stmt, i, size > 0 ? data : "", size, SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(m_stmt); }
    sqlite3_stmt* Raw() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// A connection opened for one handle or one call.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : m_db(db) {}
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* Get() const { return m_db; }
    void Reset(sqlite3* db) {
        sqlite3_close(m_db);
        m_db = db;
    }
    sqlite3* Release() {
        sqlite3* db = m_db;
        m_db = nullptr;
        return db;
    }

private:
    sqlite3* m_db = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A transaction begun by begin that rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, const char* begin) : m_db(db), m_active(Exec(db, begin)) {}
    ~Transaction() {
        if (m_active) {
            Exec(m_db, "ROLLBACK");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Active() const { return m_active; }
    bool Commit() {
        if (!m_active) {
            return false;
        }
        m_active = false;
        if (Exec(m_db, "COMMIT")) {
            return true;
        }
        Exec(m_db, "ROLLBACK");
        return false;
    }

private:
    sqlite3* m_db;
    bool m_active;
};

// Takes the store's write lock up front, waiting for other writers through the busy
// timeout.
class WriteTransaction : public Transaction {
public:
    explicit WriteTransaction(sqlite3* db) : Transaction(db, "BEGIN IMMEDIATE") {}
};

// What a call answers when a statement on db failed: ERROR_BUSY when it gave up waiting
// for another connection's lock, otherwise the caller's code.
LSTATUS FailureOf(sqlite3* db, LSTATUS otherwise) {
    const int rc = sqlite3_errcode(db) & 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? ERROR_BUSY : otherwise;
}

// A store that is there but cannot be read gives its readers their defaults. So that such a
// default (a wrong port) is never silent, the first failure of each store in the process is
// told on standard error, naming the store and the reason.
LSTATUS UnreadableStore(sqlite3* db) {
    static std::mutex mutex;
    static std::set<std::string> told;
    const char* file = sqlite3_db_filename(db, "main");
    const std::string store = file != nullptr ? file : "";
    std::lock_guard lock(mutex);
    if (told.insert(store).second) {
        CString line;
        line.Format("the settings store %s cannot be read (%s): defaults are used", store.c_str(), sqlite3_errmsg(db));
        zem::LogLine(line);
    }
    return FailureOf(db, ERROR_CANTREAD);
}

// Every read needs the schema first; reading it tells at once whether the store can be read.
bool ReadsSchema(sqlite3* db) {
    return sqlite3_exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Whether both of the store's tables are there; a store that cannot say is taken to lack them.
bool HasTables(sqlite3* db) {
    Statement st(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('keys', 'vals')");
    return st.Ok() && st.Step() == SQLITE_ROW && sqlite3_column_int(st.Raw(), 0) == 2;
}

// The store as a URI that tells SQLite nobody changes it while it is read.
std::string ImmutableUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) != 0 || std::strchr("/-._~", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri + "?immutable=1";
}

// A store in the write-ahead journal is read through its shared-memory file beside it,
// which a reader without write rights to the store's folder or file cannot create. Such a
// store is read as its file holds it: nobody without those rights can be changing it
// through this program, and a change that another user's writer has not yet folded into
// the file is not seen.
bool OpenReadable(const std::string& path, Connection& db) {
    if (ReadsSchema(db.Get())) {
        return true;
    }
    const int rc = sqlite3_errcode(db.Get()) & 0xff;
    if (rc != SQLITE_READONLY && rc != SQLITE_CANTOPEN) {
        return false;
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(ImmutableUri(path).c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection immutable(raw);
    if (opened != SQLITE_OK || !ReadsSchema(immutable.Get())) {
        return false;
    }
    db.Reset(immutable.Release());
    return true;
}

// Readers never wait for a writer under the write-ahead journal. Switching a store to it
// needs the store to itself for a moment: tried without waiting, and when another
// connection is busy with the store, left to the next change that opens it.
void UseWriteAheadJournal(sqlite3* db) {
    sqlite3_busy_timeout(db, 0);
    Exec(db, "PRAGMA journal_mode=WAL");
    sqlite3_busy_timeout(db, static_cast<int>(zem::StoreLockWait().count()));
}

LSTATUS StatusFromOpen(int rc) {
    if (rc == SQLITE_CANTOPEN) {
        return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    return rc == SQLITE_PERM || rc == SQLITE_READONLY ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
}

enum class OpenMode { Read, Write, Create };

LSTATUS OpenStore(OpenMode mode, Connection& out) {
    const std::string path = RegistryStorePath();
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (mode == OpenMode::Create) {
        if (!zem::MakeParentFolders(path)) {
            return ERROR_ACCESS_DENIED;
        }
        // Made here rather than by SQLite so that it is the user's alone from the start.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return ERROR_ACCESS_DENIED;
        }
        ::close(fd);
    }
    const int flags = (mode == OpenMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    errno = 0;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        return StatusFromOpen(rc);
    }
    sqlite3_busy_timeout(db.Get(), static_cast<int>(zem::StoreLockWait().count()));
    if (mode == OpenMode::Read) {
        if (!OpenReadable(path, db)) {
            return UnreadableStore(db.Get());
        }
        out.Reset(db.Release());
        return ERROR_SUCCESS;
    }
    if (sqlite3_db_readonly(db.Get(), "main") != 0) {
        return ERROR_ACCESS_DENIED;
    }
    UseWriteAheadJournal(db.Get());
    // Only a store without its tables takes the write lock here: every other creating call
    // would otherwise lock the store twice, and could wait out the bound twice.
    if (mode == OpenMode::Create && !HasTables(db.Get())) {
        WriteTransaction tx(db.Get());
        if (!tx.Active() || !Exec(db.Get(), kSchema) || !tx.Commit()) {
            return FailureOf(db.Get(), ERROR_ACCESS_DENIED);
        }
    }
    out.Reset(db.Release());
    return ERROR_SUCCESS;
}

bool IsValidHandle(HKEY hKey) {
    return hKey != nullptr && (hKey->isRoot || hKey->db != nullptr);
}

// Joins a parent path and a relative key path; false for an empty name inside the path.
bool JoinPath(const std::string& parent, const char* lpSubKey, std::string& out) {
    out = parent;
    const std::string_view sub = lpSubKey ? lpSubKey : "";
    std::size_t begin = 0;
    while (begin < sub.size()) {
        std::size_t end = sub.find('\\', begin);
        if (end == std::string_view::npos) {
            end = sub.size();
        }
        if (end == begin) {
            return false;
        }
        if (!out.empty()) {
            out += '\\';
        }
        out.append(sub.substr(begin, end - begin));
        begin = end + 1;
    }
    return sub.empty() || sub.back() != '\\';
}

// A table that does not exist yet reads as empty: the store was made by a writer that has
// not committed its schema, or never was.
int KeyExists(sqlite3* db, const std::string& path, bool& exists) {
    exists = path.empty();
    if (exists) {
        return SQLITE_OK;
    }
    Statement st(db, "SELECT 1 FROM keys WHERE path = ?1");
    if (!st.Ok()) {
        return st.Code() == SQLITE_ERROR ? SQLITE_OK : st.Code();
    }
    st.Bind(1, path);
    const int rc = st.Step();
    exists = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs fn with a connection for hKey: the handle's own, or one opened for the call when hKey
// is the root.
template <class Fn>
LSTATUS WithConnection(HKEY hKey, OpenMode mode, Fn&& fn) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!hKey->isRoot) {
        return fn(hKey->db);
    }
    Connection db;
    const LSTATUS status = OpenStore(mode, db);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return fn(db.Get());
}

// Rows below the key ?1: their path begins with the key's path and "\" (every row, below
// the root "").
constexpr const char* kBelowPath = "(?1 = '' OR substr(path, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE)";

// Runs change in one write transaction on db, committed only when change succeeded.
template <class Fn>
LSTATUS InWriteTransaction(sqlite3* db, Fn&& change) {
    WriteTransaction tx(db);
    if (!tx.Active()) {
        return FailureOf(db, ERROR_CANTWRITE);
    }
    if (const LSTATUS status = change(db); status != ERROR_SUCCESS) {
        return status;
    }
    return tx.Commit() ? ERROR_SUCCESS : FailureOf(db, ERROR_CANTWRITE);
}

// Runs change in one write transaction on hKey's store once the key at path is known to
// exist (the answer is missingKey otherwise), and commits only when change succeeded.
template <class Fn>
LSTATUS ChangeExistingKey(HKEY hKey, OpenMode mode, const std::string& path, LSTATUS missingKey, Fn&& change) {
    if (!hKey->writable) {
        return ERROR_ACCESS_DENIED;
    }
    return WithConnection(hKey, mode, [&](sqlite3* db) -> LSTATUS {
        return InWriteTransaction(db, [&](sqlite3* inTx) -> LSTATUS {
            bool exists = false;
            if (KeyExists(inTx, path, exists) != SQLITE_OK) {
                return FailureOf(inTx, ERROR_CANTREAD);
            }
            return exists ? change(inTx) : missingKey;
        });
    });
}

// Stores one value row of the key at path, replacing one of the same name.
LSTATUS PutValueRow(sqlite3* db, const std::string& path, const std::string& name, DWORD type, const void* data,
                    std::size_t size) {
    Statement st(db, "INSERT OR REPLACE INTO vals(path, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st.Ok()) {
        return ERROR_CANTWRITE;
    }
    st.Bind(1, path).Bind(2, name).Bind(3, static_cast<long long>(type));
    st.BindBlob(4, data, static_cast<int>(size));
    return st.Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Removes one value row of the key at path; ERROR_SUCCESS also when there was none.
LSTATUS DeleteValueRow(sqlite3* db, const std::string& path, const std::string& name) {
    Statement st(db, "DELETE FROM vals WHERE path = ?1 AND name = ?2");
    if (!st.Ok()) {
        return ERROR_CANTWRITE;
    }
    st.Bind(1, path).Bind(2, name);
    return st.Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Runs each statement with ?1 bound to path.
LSTATUS RunWithPath(sqlite3* db, const std::string& path, std::initializer_list<std::string> statements) {
    for (const std::string& sql : statements) {
        Statement st(db, sql.c_str());
        if (!st.Ok()) {
            return ERROR_CANTWRITE;
        }
        st.Bind(1, path);
        if (st.Step() != SQLITE_DONE) {
            return ERROR_CANTWRITE;
        }
    }
    return ERROR_SUCCESS;
}

// Adds the key at path and every key above it that is missing; the root has no row.
LSTATUS InsertKeyAndParents(sqlite3* db, const std::string& path) {
    if (path.empty()) {
        return ERROR_SUCCESS;
    }
    Statement insert(db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    if (!insert.Ok()) {
        return ERROR_CANTWRITE;
    }
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        sqlite3_reset(insert.Raw());
        insert.Bind(1, path.substr(0, end));
        if (insert.Step() != SQLITE_DONE) {
            return ERROR_CANTWRITE;
        }
        if (end == std::string::npos) {
            return ERROR_SUCCESS;
        }
    }
}

// Removes the key at path (unless keepKey) with its values and everything below it.
LSTATUS DeleteTreeRows(sqlite3* db, const std::string& path, bool keepKey) {
    // The key itself and everything whose path begins with the key's path and "\";
    // compared by prefix rather than LIKE, so no character of a name acts as a pattern.
    return RunWithPath(
        db, path,
        {std::string("DELETE FROM vals WHERE path = ?1 OR ") + kBelowPath,
         std::string("DELETE FROM keys WHERE path <> '' AND (") + (keepKey ? "" : "path = ?1 OR ") + kBelowPath + ")"});
}

LSTATUS DeleteKeyRows(sqlite3* db, const std::string& path) {
    return RunWithPath(db, path, {"DELETE FROM vals WHERE path = ?1", "DELETE FROM keys WHERE path = ?1"});
}

LSTATUS HasSubkeys(sqlite3* db, const std::string& path, bool& hasSubkeys) {
    Statement children(db, (std::string("SELECT 1 FROM keys WHERE path <> '' AND ") + kBelowPath).c_str());
    if (!children.Ok()) {
        return ERROR_CANTREAD;
    }
    children.Bind(1, path);
    const int rc = children.Step();
    hasSubkeys = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTREAD;
}

// Opens the store into db, creating it when missing, and runs change in one write
// transaction, committed only when change succeeded.
template <class Fn>
LSTATUS InCreatedStore(Connection& db, Fn&& change) {
    if (const LSTATUS status = OpenStore(OpenMode::Create, db); status != ERROR_SUCCESS) {
        return status;
    }
    return InWriteTransaction(db.Get(), change);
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
    return JoinPath(hKey->path, lpSubKey, path) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

bool WantsWrite(REGSAM sam) {
    return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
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
    Connection db;
    const LSTATUS status = OpenStore(write ? OpenMode::Write : OpenMode::Read, db);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    bool exists = false;
    if (KeyExists(db.Get(), path, exists) != SQLITE_OK) {
        return write ? FailureOf(db.Get(), ERROR_CANTREAD) : UnreadableStore(db.Get());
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
    bool existed = false;
    const LSTATUS status = InCreatedStore(db, [&](sqlite3* raw) {
        if (KeyExists(raw, path, existed) != SQLITE_OK) {
            return FailureOf(raw, ERROR_CANTREAD);
        }
        return existed ? ERROR_SUCCESS : InsertKeyAndParents(raw, path);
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
        Statement st(db, "SELECT type, data FROM vals WHERE path = ?1 AND name = ?2");
        if (!st.Ok()) {
            return st.Code() == SQLITE_ERROR ? ERROR_FILE_NOT_FOUND : UnreadableStore(db);
        }
        st.Bind(1, hKey->path).Bind(2, lpValueName ? lpValueName : "");
        const int rc = st.Step();
        if (rc == SQLITE_DONE) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (rc != SQLITE_ROW) {
            return UnreadableStore(db);
        }
        const auto type = static_cast<DWORD>(sqlite3_column_int64(st.Raw(), 0));
        const void* bytes = sqlite3_column_blob(st.Raw(), 1);
        const auto size = static_cast<DWORD>(sqlite3_column_bytes(st.Raw(), 1));
        if (lpType != nullptr) {
            *lpType = type;
        }
        if (lpcbData == nullptr) {
            return ERROR_SUCCESS;
        }
        if (lpData != nullptr) {
            if (size > *lpcbData) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size > 0) {
                std::memcpy(lpData, bytes, size);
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
    return ChangeExistingKey(hKey, OpenMode::Create, hKey->path, ERROR_KEY_DELETED, [&](sqlite3* db) {
        return PutValueRow(db, hKey->path, lpValueName ? lpValueName : "", dwType, lpData, cbData);
    });
}

LSTATUS RegDeleteValue(HKEY hKey, const char* lpValueName) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    return ChangeExistingKey(hKey, OpenMode::Write, hKey->path, ERROR_FILE_NOT_FOUND, [&](sqlite3* db) -> LSTATUS {
        if (const LSTATUS status = DeleteValueRow(db, hKey->path, lpValueName ? lpValueName : "");
            status != ERROR_SUCCESS) {
            return status;
        }
        return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegDeleteTree(HKEY hKey, const char* lpSubKey) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string path;
    if (!JoinPath(hKey->path, lpSubKey, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool keepKey = lpSubKey == nullptr || *lpSubKey == '\0';
    return ChangeExistingKey(hKey, OpenMode::Write, path, ERROR_FILE_NOT_FOUND,
                             [&](sqlite3* db) { return DeleteTreeRows(db, path, keepKey); });
}

LSTATUS RegDeleteKey(HKEY hKey, const char* lpSubKey) {
    if (!IsValidHandle(hKey)) {
        return ERROR_INVALID_HANDLE;
    }
    std::string path;
    if (!JoinPath(hKey->path, lpSubKey, path) || path.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    return ChangeExistingKey(hKey, OpenMode::Write, path, ERROR_FILE_NOT_FOUND, [&](sqlite3* db) -> LSTATUS {
        bool hasSubkeys = false;
        if (HasSubkeys(db, path, hasSubkeys) != ERROR_SUCCESS) {
            return ERROR_CANTREAD;
        }
        return hasSubkeys ? ERROR_ACCESS_DENIED : DeleteKeyRows(db, path);
    });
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

// --- Several changes as one transaction, and consistent reads of whole keys ---------------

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

namespace {

using Change = RegistryChanges::Change;
using Kind = RegistryChanges::Kind;

// A full key path as the calls above would build it: no empty names, no zero bytes.
bool IsValidKeyPath(const std::string& path) {
    std::string joined;
    return JoinPath("", path.c_str(), joined) && joined == path;
}

bool Creates(const Change& change) {
    return change.kind == Kind::CreateKey || change.kind == Kind::SetValue || change.kind == Kind::SetValueIfKeyAbsent;
}

LSTATUS StoreValue(sqlite3* db, const Change& change) {
    if (InsertKeyAndParents(db, change.key) != ERROR_SUCCESS) {
        return ERROR_CANTWRITE;
    }
    return PutValueRow(db, change.key, change.name, change.type, change.data.data(), change.data.size());
}

LSTATUS ApplyChange(sqlite3* db, const Change& change) {
    switch (change.kind) {
    case Kind::CreateKey:
        return InsertKeyAndParents(db, change.key);
    case Kind::SetValue:
        return StoreValue(db, change);
    case Kind::SetValueIfKeyAbsent: {
        bool exists = false;
        if (KeyExists(db, change.key, exists) != SQLITE_OK) {
            return ERROR_CANTREAD;
        }
        return exists ? ERROR_SUCCESS : StoreValue(db, change);
    }
    case Kind::DeleteValue:
        return DeleteValueRow(db, change.key, change.name);
    case Kind::DeleteValues:
        return RunWithPath(db, change.key, {"DELETE FROM vals WHERE path = ?1"});
    case Kind::DeleteTree:
        return DeleteTreeRows(db, change.key, false);
    case Kind::DeleteKeyIfEmpty: {
        bool hasSubkeys = false;
        if (HasSubkeys(db, change.key, hasSubkeys) != ERROR_SUCCESS) {
            return ERROR_CANTREAD;
        }
        return hasSubkeys || change.key.empty() ? ERROR_SUCCESS : DeleteKeyRows(db, change.key);
    }
    }
    return ERROR_INVALID_PARAMETER;
}

// Orders key paths parents first, each followed by its subtree: "\" sorts before every
// other character, letters compare without regard to ASCII case.
bool PathBefore(const std::string& a, const std::string& b) {
    const auto rank = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' ? -1 : (u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

// A read transaction, so that several statements see one committed state.
class ReadSnapshot : public Transaction {
public:
    explicit ReadSnapshot(sqlite3* db) : Transaction(db, "BEGIN") {}
};

enum class KeyPaths { Below, KeyAndBelow, KeyOnly };

// The paths of the keys that which selects around the key at path, unsorted.
LSTATUS SelectKeyPaths(sqlite3* db, const std::string& path, KeyPaths which, std::vector<std::string>& out) {
    const std::string where = which == KeyPaths::KeyOnly       ? std::string("path = ?1")
                              : which == KeyPaths::KeyAndBelow ? std::string("path = ?1 OR ") + kBelowPath
                                                               : std::string(kBelowPath);
    Statement st(db, ("SELECT path FROM keys WHERE path <> '' AND (" + where + ")").c_str());
    if (!st.Ok()) {
        return ERROR_CANTREAD;
    }
    st.Bind(1, path);
    int rc = SQLITE_ROW;
    while ((rc = st.Step()) == SQLITE_ROW) {
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.Raw(), 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(st.Raw(), 0)));
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTREAD;
}

// Opens the store for reading and checks that the key at path exists.
LSTATUS OpenForReading(const std::string& path, Connection& db) {
    if (!IsValidKeyPath(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    const LSTATUS status = OpenStore(OpenMode::Read, db);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    bool exists = false;
    if (KeyExists(db.Get(), path, exists) != SQLITE_OK) {
        return UnreadableStore(db.Get());
    }
    return exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

LSTATUS ApplyRegistryChanges(const RegistryChanges& changes) {
    if (changes.Empty()) {
        return ERROR_SUCCESS;
    }
    bool creates = false;
    for (const Change& change : changes.Changes()) {
        if (!IsValidKeyPath(change.key) || (change.kind == Kind::DeleteTree && change.key.empty())) {
            return ERROR_INVALID_PARAMETER;
        }
        creates = creates || Creates(change);
    }
    // Removing things from a store that is not there is done already.
    if (!creates && ::access(RegistryStorePath().c_str(), F_OK) != 0) {
        return ERROR_SUCCESS;
    }
    Connection db;
    return InCreatedStore(db, [&](sqlite3* raw) {
        for (const Change& change : changes.Changes()) {
            if (const LSTATUS changed = ApplyChange(raw, change); changed != ERROR_SUCCESS) {
                return changed;
            }
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS ReadRegistryKeys(const std::string& path, bool withSubkeys, std::vector<RegistryKeyContents>& out) {
    out.clear();
    Connection db;
    if (const LSTATUS status = OpenForReading(path, db); status != ERROR_SUCCESS) {
        return status;
    }
    ReadSnapshot snapshot(db.Get());
    // The key's own row gives its name as it was created, whatever the caller's spelling.
    std::vector<std::string> paths;
    if (path.empty()) {
        paths.emplace_back();
    }
    if (!snapshot.Active()) {
        return ERROR_CANTREAD;
    }
    if (!path.empty() || withSubkeys) {
        const KeyPaths which = path.empty() ? KeyPaths::Below : withSubkeys ? KeyPaths::KeyAndBelow : KeyPaths::KeyOnly;
        if (SelectKeyPaths(db.Get(), path, which, paths) != ERROR_SUCCESS) {
            return ERROR_CANTREAD;
        }
    }
    if (paths.empty()) {
        return ERROR_FILE_NOT_FOUND;  // removed since it was looked up
    }
    std::sort(paths.begin(), paths.end(), PathBefore);
    Statement st(db.Get(), "SELECT name, type, data FROM vals WHERE path = ?1");
    if (!st.Ok()) {
        return ERROR_CANTREAD;
    }
    for (const std::string& keyPath : paths) {
        RegistryKeyContents key{keyPath, {}};
        sqlite3_reset(st.Raw());
        st.Bind(1, keyPath);
        int rc = SQLITE_ROW;
        while ((rc = st.Step()) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.Raw(), 2));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st.Raw(), 2));
            key.values.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st.Raw(), 0)),
                                  static_cast<DWORD>(sqlite3_column_int64(st.Raw(), 1)),
                                  bytes != nullptr ? std::string(bytes, size) : std::string()});
        }
        if (rc != SQLITE_DONE) {
            return ERROR_CANTREAD;
        }
        std::sort(key.values.begin(), key.values.end(),
                  [](const RegistryValue& a, const RegistryValue& b) { return PathBefore(a.name, b.name); });
        out.push_back(std::move(key));
    }
    return ERROR_SUCCESS;
}

LSTATUS ReadRegistrySubkeyNames(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    Connection db;
    if (const LSTATUS status = OpenForReading(path, db); status != ERROR_SUCCESS) {
        return status;
    }
    std::vector<std::string> below;
    if (SelectKeyPaths(db.Get(), path, KeyPaths::Below, below) != ERROR_SUCCESS) {
        return ERROR_CANTREAD;
    }
    const std::size_t skip = path.empty() ? 0 : path.size() + 1;
    for (const std::string& keyPath : below) {
        if (keyPath.find('\\', skip) == std::string::npos) {
            out.push_back(keyPath.substr(skip));
        }
    }
    std::sort(out.begin(), out.end(), PathBefore);
    return ERROR_SUCCESS;
}

}  // namespace zem
