#pragma once
// The store's rows, private to framework/sys: the one existence check and the one
// change-applier that the handle calls and the change sets both write through.
//
// Every call answers ERROR_SUCCESS or the status StatusOf gives for what SQLite refused
// (ERROR_CANTREAD for a failed read, ERROR_CANTWRITE for a failed write, unless the lock or
// the disk was the reason). A store without its tables reads as one without keys.

#include <sqlite3.h>

#include <string>
#include <unordered_set>

#include "framework/sys/registrychanges_private.h"
#include "framework/sys/registrystore_sqlite.h"

namespace zem::store {

// Rows below the key ?1: their path begins with the key's path and "\" (every row, below
// the root ""). Compared by prefix rather than LIKE, so no character of a name acts as a
// pattern.
inline constexpr const char* kBelowPath = "(?1 = '' OR substr(path, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE)";

// Whether the key at path exists; the root always does.
LSTATUS KeyExists(sqlite3* db, const std::string& path, bool& exists);

// Applies changes on db, inside a write transaction that the caller holds. It remembers the
// keys it made or found until a change removes keys, so that a key's parents are made once
// for the whole transaction and a set of deep keys costs what its paths' lengths add up to.
class ChangeApplier {
public:
    explicit ChangeApplier(sqlite3* db) : m_db(db) {}

    // Applies change; with changed, tells whether the change found something to do (a
    // value or key that a removal removed; false also for DeleteKeyIfEmpty on a key with
    // subkeys and SetValueIfKeyAbsent on a key that is there).
    LSTATUS Apply(const RegistryChange& change, bool* changed = nullptr);

private:
    LSTATUS EnsureKey(const std::string& path);
    LSTATUS PutValue(const RegistryChange& change);
    LSTATUS Run(const std::string& sql, const std::string& path, const std::string* name = nullptr);

    sqlite3* m_db;
    std::unordered_set<std::string> m_knownKeys;  // ASCII lower case, as names compare
};

// Runs change(db) in one write transaction on db, committed only when it succeeded.
template <class Fn>
LSTATUS InWriteTransaction(sqlite3* db, Fn&& change) {
    Transaction tx(db, Transaction::Type::Write);
    if (!tx.Active()) {
        return StatusOf(db, ERROR_CANTWRITE);
    }
    if (const LSTATUS status = change(db); status != ERROR_SUCCESS) {
        return status;
    }
    return tx.Commit() ? ERROR_SUCCESS : StatusOf(db, ERROR_CANTWRITE);
}

}  // namespace zem::store
