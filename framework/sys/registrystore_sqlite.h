#pragma once
// The store's connection and statement layer, private to framework/sys: how a call opens
// the SQLite file, runs statements and transactions on it, and turns what SQLite answers
// into the registry's status codes. The handle calls, the change sets and the snapshot
// reads are built on it.
//
// Every result code that SQLite gives goes through StatusOf, so that a lock held past the
// wait is ERROR_BUSY and a full disk ERROR_DISK_FULL wherever it happens.

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "framework/sys/registry.h"

namespace zem::store {

// The status for a statement on db that did not succeed: ERROR_BUSY when it gave up
// waiting for another connection's lock, ERROR_DISK_FULL when the disk is full,
// otherwise.
LSTATUS StatusOf(sqlite3* db, LSTATUS otherwise);

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    Statement(sqlite3* db, const std::string& sql) : Statement(db, sql.c_str()) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_rc == SQLITE_OK; }
    // Preparing failed because a table is missing: the store has no schema yet, which reads
    // as a store without keys.
    bool NoSchema() const { return m_rc == SQLITE_ERROR; }
    Statement& Bind(int i, std::string_view text);
    Statement& Bind(int i, long long value);
    Statement& BindBlob(int i, const void* data, std::size_t size);
    // Runs the statement anew (after the first time, with the bindings it has).
    int Step();
    void Reset();
    // The text of column i of the current row, all of its bytes (zero bytes included).
    std::string Text(int i) const;
    std::string Blob(int i) const;
    long long Int(int i) const;

private:
    sqlite3* m_db;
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
    void Reset(sqlite3* db);
    sqlite3* Release();

private:
    sqlite3* m_db = nullptr;
};

bool Exec(sqlite3* db, const char* sql);

// A transaction that rolls back unless committed. Write takes the store's write lock up
// front, waiting for other writers up to the bound of registrywait.h; Read is a snapshot,
// so that several statements see one committed state.
class Transaction {
public:
    enum class Type { Read, Write };
    Transaction(sqlite3* db, Type type);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Active() const { return m_active; }
    bool Commit();

private:
    sqlite3* m_db;
    bool m_active;
};

enum class OpenMode {
    Read,    // never creates anything; a store that is there but cannot be read is told once
    Write,   // an existing store, for writing
    Create,  // the store and its folders made when missing, with its tables
};

// Opens the store named by RegistryStorePath into out. Only a regular file (or, for
// Create, a missing one) is opened: a folder, a FIFO, a device or a loop of links is
// refused before SQLite sees it, so that no open can block. ERROR_FILE_NOT_FOUND when
// there is no store (or no path); for Read, ERROR_CANTREAD (told once) when it is there but
// cannot be read; for Write and Create, ERROR_ACCESS_DENIED when it cannot be written, and
// ERROR_BUSY or ERROR_DISK_FULL when its tables could not be made.
LSTATUS OpenStore(OpenMode mode, Connection& out);

// Reads a store whose latest changes are in its -wal (its file at store, the -wal at wal)
// for one who may not make the -shm file that reading the -wal needs: both are copied
// into a private folder, folded into one file there and read into out, a read-only
// database in memory, and the folder goes at once. ERROR_CANTREAD with SQLite's or the
// system's reason when that cannot be done.
LSTATUS ReadThroughPrivateCopy(const std::string& store, const std::string& wal, Connection& out,
                               std::string& reason);

// Tells on standard error, the first time for each store in the process, that store cannot
// be read and why; the answer for the reader is status. Only ERROR_CANTREAD and ERROR_BUSY
// are told: the others are not a store that is there and unreadable.
LSTATUS TellIfUnreadable(sqlite3* db, LSTATUS status);

}  // namespace zem::store
