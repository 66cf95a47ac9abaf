#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/cstring.h"
#include "framework/core/diagnosticlog.h"
#include "framework/core/xdgfolders.h"
#include "framework/sys/registrystore_sqlite.h"
#include "framework/sys/registrywait.h"
#include "framework/sys/tellonce_private.h"

namespace zem::store {

namespace {

// The store's tables, each as it follows "CREATE TABLE " in SQLite's schema.
const char* const kTables[] = {
    "keys(path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID",
    "vals(path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY(path, name)) WITHOUT ROWID",
};

// The statements that make the tables or, with ifMissing, those of them not there yet.
std::vector<std::string> TableStatements(bool ifMissing) {
    std::vector<std::string> statements;
    for (const char* table : kTables) {
        statements.push_back(std::string(ifMissing ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ") + table);
    }
    return statements;
}

// The mark in the file's header that tells a store of this program's from any other SQLite
// file: "ZemS".
constexpr long long kApplicationId = 0x5A656D53;

// --- Names resolved without recursion --------------------------------------------------
//
// SQLite follows symbolic links in a file name by recursing once per link, with a frame of
// a path's size each: a long chain or a loop of links at the store's path overruns a small
// thread stack (the listener's reads the port). The store's names are resolved here instead,
// in a loop, with the system's limit on links.

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool RealPath(const std::string& path, std::string& out) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        return false;
    }
    out = resolved.get();
    return true;
}

long LinkLimit() {
    const long limit = ::sysconf(_SC_SYMLOOP_MAX);
    return limit > 0 ? limit : 40;
}

// The full path of path without links: the file's own when it exists, else its folder's
// with the missing name (a link to a missing file names where it is to be made). 0, or the
// errno that kept it from being resolved (ELOOP for a loop or too many links). A name that
// another process makes or replaces while it is resolved is looked at again, and that is no
// link followed; a name that keeps changing past kNameChanges looks is EAGAIN.
int ResolvePath(std::string path, std::string& out) {
    constexpr int kNameChanges = 1000;
    long links = 0;
    for (int changes = 0; changes < kNameChanges;) {
        if (RealPath(path, out)) {
            return 0;
        }
        if (errno != ENOENT) {
            return errno;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                return errno;
            }
            std::string folder;
            if (!RealPath(Folder(path), folder)) {
                return errno;
            }
            out = (folder == "/" ? folder : folder + "/") + LastName(path);
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            ++changes;
            continue;
        }
        if (++links > LinkLimit()) {
            return ELOOP;
        }
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            if (errno == EINVAL) {  // no longer a link
                ++changes;
                continue;
            }
            return errno;
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return ENAMETOOLONG;
        }
        target.resize(static_cast<std::size_t>(length));
        path = !target.empty() && target[0] == '/' ? target : Folder(path) + "/" + target;
    }
    return EAGAIN;
}

int FullPathname(sqlite3_vfs* /*vfs*/, const char* name, int size, char* out) {
    std::string resolved;
    if (const int error = ResolvePath(name, resolved); error != 0) {
        errno = error;
        return SQLITE_CANTOPEN;
    }
    if (resolved.size() >= static_cast<std::size_t>(size)) {
        return SQLITE_CANTOPEN;
    }
    std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    return SQLITE_OK;
}

// The system's file layer with the name resolution above in place of its own.
const char* StoreVfs() {
    static sqlite3_vfs vfs;
    static std::once_flag registered;
    std::call_once(registered, [] {
        vfs = *sqlite3_vfs_find("unix");
        vfs.zName = "zemstore";
        vfs.xFullPathname = FullPathname;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

// --- Opening ----------------------------------------------------------------------------

// Every read needs the schema first; reading it tells at once whether the store can be read.
bool ReadsSchema(sqlite3* db) {
    return Exec(db, "SELECT 1 FROM sqlite_schema LIMIT 1");
}

// Whether both of the store's tables are there; a store that cannot say is taken to lack them.
bool HasTables(sqlite3* db) {
    Statement st(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('keys', 'vals')");
    return st.Ok() && st.Step() == SQLITE_ROW && st.Int(0) == 2;
}

// Whether db is another program's SQLite file: one that is not marked as a store, unless it
// has no schema yet or exactly the store's own (a store made before stores were marked).
// One that cannot be read is left to the reads, which tell why.
bool IsForeign(sqlite3* db) {
    Statement id(db, "PRAGMA application_id");
    if (!id.Ok() || id.Step() != SQLITE_ROW || id.Int(0) == kApplicationId) {
        return false;
    }
    if (id.Int(0) != 0) {
        return true;
    }
    Statement schema(db, "SELECT sql FROM sqlite_schema ORDER BY name");
    if (!schema.Ok()) {
        return false;
    }
    std::vector<std::string> statements;
    int rc = SQLITE_ROW;
    while ((rc = schema.Step()) == SQLITE_ROW) {
        statements.push_back(schema.Text(0));
    }
    return rc == SQLITE_DONE && !statements.empty() && statements != TableStatements(false);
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

void TellUnreadable(const std::string& store, const std::string& reason) {
    CString line;
    line.Format("the settings store %s cannot be read (%s): defaults are used", store.c_str(), reason.c_str());
    TellOnce(store, static_cast<const char*>(line));
}

// A store in the write-ahead journal is read through its shared-memory file beside it,
// which a reader without write rights to the store's folder or file cannot create. When
// every change is in the file itself (no -wal, or an empty one), the file is read as it is;
// when the latest committed changes are only in the -wal (its writer ended without folding
// them in), the store is read through a private copy, so that no reader sees an older state
// than the last committed one. A store that cannot be read either way is told.
LSTATUS OpenReadable(const std::string& path, Connection& db) {
    if (ReadsSchema(db.Get())) {
        return ERROR_SUCCESS;
    }
    const int rc = sqlite3_errcode(db.Get()) & 0xff;
    if (rc != SQLITE_READONLY && rc != SQLITE_CANTOPEN) {
        return TellIfUnreadable(db.Get(), StatusOf(db.Get(), ERROR_CANTREAD));
    }
    const char* file = sqlite3_db_filename(db.Get(), "main");
    const std::string wal = std::string(file != nullptr ? file : path.c_str()) + "-wal";
    struct stat st {};
    if (::stat(wal.c_str(), &st) == 0 && st.st_size > 0) {
        std::string reason;
        Connection copy;
        if (ReadThroughPrivateCopy(path, wal, copy, reason) != ERROR_SUCCESS || !ReadsSchema(copy.Get())) {
            TellUnreadable(path, "its latest changes, in " + wal +
                                     ", cannot be read without writing beside it, and "
                                     "a private copy failed: " +
                                     (copy.Get() != nullptr ? sqlite3_errmsg(copy.Get()) : reason));
            return ERROR_CANTREAD;
        }
        db.Reset(copy.Release());
        return ERROR_SUCCESS;
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(ImmutableUri(path).c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, StoreVfs());
    Connection immutable(raw);
    if (opened != SQLITE_OK || !ReadsSchema(immutable.Get())) {
        return TellIfUnreadable(immutable.Get(), StatusOf(immutable.Get(), ERROR_CANTREAD));
    }
    db.Reset(immutable.Release());
    return ERROR_SUCCESS;
}

// Readers never wait for a writer under the write-ahead journal. Switching a store to it
// needs the store to itself for a moment: tried without waiting, and when another
// connection is busy with the store, left to the next change that opens it.
void UseWriteAheadJournal(sqlite3* db) {
    sqlite3_busy_timeout(db, 0);
    Exec(db, "PRAGMA journal_mode=WAL");
    sqlite3_busy_timeout(db, static_cast<int>(StoreLockWait().count()));
}

// What is at path before anything opens it. A missing store (or one below a file) is
// ERROR_FILE_NOT_FOUND; whatever else is not a regular file, or cannot be looked at, is no
// store that can be read, and reading it could block (a FIFO) or recurse (links).
LSTATUS CheckStorePath(const std::string& path, OpenMode mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            return ERROR_SUCCESS;
        }
        TellUnreadable(path, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        return mode == OpenMode::Read ? ERROR_CANTREAD : ERROR_ACCESS_DENIED;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
        return ERROR_FILE_NOT_FOUND;
    }
    TellUnreadable(path, std::strerror(error));
    return mode == OpenMode::Read ? ERROR_CANTREAD : ERROR_ACCESS_DENIED;
}

// Makes the missing store file, the user's alone from the start, where path leads (the
// target of a link to a missing file); true also when another process made it meanwhile.
bool MakeStoreFile(const std::string& path) {
    if (!MakeParentFolders(path)) {
        return false;
    }
    std::string target;
    if (const int error = ResolvePath(path, target); error != 0) {
        errno = error;
        return false;
    }
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

// Opens the store at path into db. SQLite opens no link: a name resolved to a file that
// another process replaces by a link before the open fails as a loop of links although
// there is none, and is resolved and opened again.
int OpenResolved(const std::string& path, int flags, Connection& db) {
    constexpr int kNameChanges = 100;
    for (int changes = 0;; ++changes) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, StoreVfs());
        db.Reset(raw);
        std::string resolved;
        if (rc == SQLITE_OK || sqlite3_system_errno(raw) != ELOOP || changes == kNameChanges ||
            ResolvePath(path, resolved) != 0) {
            return rc;
        }
    }
}

LSTATUS StatusFromOpen(sqlite3* db, int rc) {
    if (rc == SQLITE_CANTOPEN) {
        const int error = sqlite3_system_errno(db);
        return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    return rc == SQLITE_PERM || rc == SQLITE_READONLY ? ERROR_ACCESS_DENIED : StatusOf(db, ERROR_CANTREAD);
}

// SQLite's reason for the last failure that StatusOf turned into a status on this thread,
// and on which connection: a read's snapshot rolls back before its failure is told, and the
// rollback leaves the connection saying "not an error".
struct Failure {
    sqlite3* db = nullptr;
    std::string reason;
};
thread_local Failure t_lastFailure;

}  // namespace

LSTATUS StatusOf(sqlite3* db, LSTATUS otherwise) {
    if (sqlite3_errcode(db) != SQLITE_OK) {
        t_lastFailure = {db, sqlite3_errmsg(db)};
    }
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    default:
        return otherwise;
    }
}

Statement::Statement(sqlite3* db, const char* sql) : m_db(db) {
    m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::Bind(int i, std::string_view text) {
    sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::Bind(int i, long long value) {
    sqlite3_bind_int64(m_stmt, i, value);
    return *this;
}

Statement& Statement::BindBlob(int i, const void* data, std::size_t size) {
    // A zero-length blob must still be a blob, not NULL.
    sqlite3_bind_blob(m_stmt, i, size > 0 ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
}

int Statement::Step() {
    return sqlite3_step(m_stmt);
}

void Statement::Reset() {
    sqlite3_reset(m_stmt);
}

std::string Statement::Text(int i) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                           : std::string();
}

std::string Statement::Blob(int i) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                            : std::string();
}

long long Statement::Int(int i) const {
    return sqlite3_column_int64(m_stmt, i);
}

void Connection::Reset(sqlite3* db) {
    sqlite3_close(m_db);
    m_db = db;
}

sqlite3* Connection::Release() {
    sqlite3* db = m_db;
    m_db = nullptr;
    return db;
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::Transaction(sqlite3* db, Type type)
    : m_db(db), m_active(Exec(db, type == Type::Write ? "BEGIN IMMEDIATE" : "BEGIN")) {
    if (m_active && type == Type::Write) {
        // A store made before stores were marked gains the mark with its next change.
        Statement id(db, "PRAGMA application_id");
        if (id.Ok() && id.Step() == SQLITE_ROW && id.Int(0) != kApplicationId) {
            id.Reset();
            Exec(db, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        }
    }
}

Transaction::~Transaction() {
    if (m_active) {
        Exec(m_db, "ROLLBACK");
    }
}

bool Transaction::Commit() {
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

LSTATUS TellIfUnreadable(sqlite3* db, LSTATUS status) {
    if (status == ERROR_CANTREAD || status == ERROR_BUSY) {
        // A store read through a private copy is in memory and has no file of its own.
        const char* file = sqlite3_db_filename(db, "main");
        const bool kept = sqlite3_errcode(db) == SQLITE_OK && t_lastFailure.db == db;
        TellUnreadable(file != nullptr && *file != '\0' ? std::string(file) : RegistryStorePath(),
                       kept ? t_lastFailure.reason : std::string(sqlite3_errmsg(db)));
    }
    return status;
}

LSTATUS OpenStore(OpenMode mode, Connection& out) {
    const std::string path = RegistryStorePath();
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    LSTATUS found = CheckStorePath(path, mode);
    if (found == ERROR_FILE_NOT_FOUND && mode == OpenMode::Create) {
        if (!MakeStoreFile(path)) {
            return errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
        }
        found = CheckStorePath(path, mode);
    }
    if (found != ERROR_SUCCESS) {
        return found;
    }
    const int flags = (mode == OpenMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    Connection db;
    const int rc = OpenResolved(path, flags, db);
    if (rc != SQLITE_OK) {
        const LSTATUS status = StatusFromOpen(db.Get(), rc);
        if (mode == OpenMode::Read) {
            // The file is there (it was looked at above): a store that cannot be opened is
            // one that cannot be read.
            const int error = sqlite3_system_errno(db.Get());
            TellUnreadable(path, error != 0 ? std::strerror(error) : sqlite3_errstr(rc));
            return status == ERROR_BUSY ? ERROR_BUSY : ERROR_CANTREAD;
        }
        return status;
    }
    sqlite3_busy_timeout(db.Get(), static_cast<int>(StoreLockWait().count()));
    if (mode == OpenMode::Read) {
        if (const LSTATUS status = OpenReadable(path, db); status != ERROR_SUCCESS) {
            return status;
        }
    } else if (sqlite3_db_readonly(db.Get(), "main") != 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (IsForeign(db.Get())) {
        TellUnreadable(path, "it is an SQLite database of another program, left as it is");
        return mode == OpenMode::Read ? ERROR_CANTREAD : ERROR_ACCESS_DENIED;
    }
    if (mode != OpenMode::Read) {
        UseWriteAheadJournal(db.Get());
        // Only a store without its tables takes the write lock here: every other creating
        // call would otherwise lock the store twice, and could wait out the bound twice.
        if (mode == OpenMode::Create && !HasTables(db.Get())) {
            Transaction tx(db.Get(), Transaction::Type::Write);
            bool made = tx.Active();
            for (const std::string& statement : TableStatements(true)) {
                made = made && Exec(db.Get(), statement.c_str());
            }
            if (!made || !tx.Commit()) {
                return StatusOf(db.Get(), ERROR_ACCESS_DENIED);
            }
        }
    }
    out.Reset(db.Release());
    return ERROR_SUCCESS;
}

}  // namespace zem::store
