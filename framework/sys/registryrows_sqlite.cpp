/*
 * Turns registry changes into rows of an SQLite store and groups any number of batches into one
 * transaction. A RegistryChangeStream checks a batch, opens the store when the first batch needs
 * it, then hands the changes in order to a ChangeApplier, which runs the SQL for each kind. Rows
 * become permanent only through Commit; a failed change, or a stream destroyed before Commit,
 * rolls back everything since the store was opened. The first failure sticks in m_failed, and
 * later calls answer it without touching the store.
 */
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/sys/registrychanges_private.h"
#include "framework/sys/registrychangestream_sqlite.h"
#include "framework/sys/registryrows_sqlite.h"

namespace zem {

using Kind = RegistryChange::Kind;

namespace store {

namespace {

// Folds only A to Z, as SQLite's NOCASE collation does. A folding by locale could take two keys
// for one that the table keeps apart, and EnsureKey would then skip a row that is missing.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// One row is enough for the answer, so the statement is stepped once. For the root, kBelowPath
// matches every row, and path <> '' keeps a row for the root itself from counting as its own
// subkey.
LSTATUS HasSubkeys(sqlite3* db, const std::string& path, bool& hasSubkeys) {
    Statement children(db, std::string("SELECT 1 FROM keys WHERE path <> '' AND ") + kBelowPath);
    hasSubkeys = false;
    if (!children.Ok()) {
        return children.NoSchema() ? ERROR_SUCCESS : StatusOf(db, ERROR_CANTREAD);
    }
    children.Bind(1, path);
    const int rc = children.Step();
    hasSubkeys = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : StatusOf(db, ERROR_CANTREAD);
}

bool RemovesKeys(Kind kind) {
    return kind == Kind::DeleteTree || kind == Kind::DeleteContents || kind == Kind::DeleteKeyIfEmpty;
}

}  // namespace

LSTATUS KeyExists(sqlite3* db, const std::string& path, bool& exists) {
    exists = path.empty();
    if (exists) {
        return ERROR_SUCCESS;
    }
    Statement st(db, "SELECT 1 FROM keys WHERE path = ?1");
    if (!st.Ok()) {
        return st.NoSchema() ? ERROR_SUCCESS : StatusOf(db, ERROR_CANTREAD);
    }
    st.Bind(1, path);
    const int rc = st.Step();
    exists = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : StatusOf(db, ERROR_CANTREAD);
}

// Binds path as ?1, which the SQL may use several times, and name as ?2 only when given. Unlike
// the reads above, a store without its tables is a failure here.
LSTATUS ChangeApplier::Run(const std::string& sql, const std::string& path, const std::string* name) {
    Statement st(m_db, sql);
    if (!st.Ok()) {
        return StatusOf(m_db, ERROR_CANTWRITE);
    }
    st.Bind(1, path);
    if (name != nullptr) {
        st.Bind(2, *name);
    }
    return st.Step() == SQLITE_DONE ? ERROR_SUCCESS : StatusOf(m_db, ERROR_CANTWRITE);
}

// Adds the key at path and every key above it that is missing, from the key upwards until
// one that this transaction already made or found; the root has no row.
LSTATUS ChangeApplier::EnsureKey(const std::string& path) {
    if (path.empty()) {
        return ERROR_SUCCESS;
    }
    Statement insert(m_db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    if (!insert.Ok()) {
        return StatusOf(m_db, ERROR_CANTWRITE);
    }
    std::string_view key = path;
    // For "A\B\C" this inserts "A\B\C", "A\B" and "A", then stops at the empty path. If "A\B" is
    // already known, only "A\B\C" is inserted: a known key had its parents made in the same walk,
    // so nothing above it can be missing. OR IGNORE leaves a key that is there with the spelling
    // it has.
    while (!key.empty()) {
        std::string lower = AsciiLower(key);
        if (m_knownKeys.count(lower) != 0) {
            break;
        }
        insert.Reset();
        insert.Bind(1, key);
        if (insert.Step() != SQLITE_DONE) {
            return StatusOf(m_db, ERROR_CANTWRITE);
        }
        // Remembered only once the row is surely there, since a later call trusts the set without
        // asking the database.
        m_knownKeys.insert(std::move(lower));
        const std::size_t slash = key.rfind('\\');
        key = key.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
    return ERROR_SUCCESS;
}

LSTATUS ChangeApplier::PutValue(const RegistryChange& change) {
    if (const LSTATUS status = EnsureKey(change.key); status != ERROR_SUCCESS) {
        return status;
    }
    // The primary key is path and name without regard to case, so setting "Size" over "size"
    // replaces that row, spelling included, rather than adding a second.
    Statement st(m_db, "INSERT OR REPLACE INTO vals(path, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    if (!st.Ok()) {
        return StatusOf(m_db, ERROR_CANTWRITE);
    }
    st.Bind(1, change.key).Bind(2, change.name).Bind(3, static_cast<long long>(change.type));
    st.BindBlob(4, change.data.data(), change.data.size());
    return st.Step() == SQLITE_DONE ? ERROR_SUCCESS : StatusOf(m_db, ERROR_CANTWRITE);
}

LSTATUS ChangeApplier::Apply(const RegistryChange& change, bool* changed) {
    bool did = true;
    LSTATUS status = ERROR_SUCCESS;
    if (RemovesKeys(change.kind)) {
        // Forgotten before anything is deleted: with a stale entry, a CreateKey after a DeleteTree
        // of the same key would insert nothing. Forgetting too much costs only some ignored
        // inserts.
        m_knownKeys.clear();
    }
    const std::string below = kBelowPath;
    switch (change.kind) {
    case Kind::CreateKey:
        status = EnsureKey(change.key);
        break;
    case Kind::SetValue:
        status = PutValue(change);
        break;
    case Kind::SetValueIfKeyAbsent: {
        // The set spares a query for keys met earlier in the transaction. As PutValue makes the
        // key, a second change of this kind on the same key finds it there and writes nothing. The
        // root counts as existing, so it never gets a value this way.
        bool exists = m_knownKeys.count(AsciiLower(change.key)) != 0;
        if (!exists) {
            status = KeyExists(m_db, change.key, exists);
        }
        did = !exists;
        if (status == ERROR_SUCCESS && did) {
            status = PutValue(change);
        }
        break;
    }
    case Kind::DeleteValue:
        status = Run("DELETE FROM vals WHERE path = ?1 AND name = ?2", change.key, &change.name);
        // Has to be read right after Run, because it counts the rows of the connection's latest
        // completed statement that changed any.
        did = sqlite3_changes(m_db) > 0;
        break;
    case Kind::DeleteValues:
        status = Run("DELETE FROM vals WHERE path = ?1", change.key);
        break;
    case Kind::DeleteTree:
    case Kind::DeleteContents: {
        const bool keepKey = change.kind == Kind::DeleteContents;
        // Both kinds remove the key's own values too; they differ only in whether its row in keys
        // stays. With "A\B", the prefix compared is the four characters "A\B\", so "A\B\C" goes
        // and "A\Bc" stays.
        status = Run("DELETE FROM vals WHERE path = ?1 OR " + below, change.key);
        if (status == ERROR_SUCCESS) {
            status = Run(
                "DELETE FROM keys WHERE path <> '' AND (" + std::string(keepKey ? "" : "path = ?1 OR ") + below + ")",
                change.key);
        }
        break;
    }
    case Kind::DeleteKeyIfEmpty: {
        bool hasSubkeys = false;
        status = HasSubkeys(m_db, change.key, hasSubkeys);
        // Values don't keep a key from counting as empty; they are deleted along with it. Only
        // subkeys do, and the root is never removed.
        did = !hasSubkeys && !change.key.empty();
        if (status == ERROR_SUCCESS && did) {
            status = Run("DELETE FROM vals WHERE path = ?1", change.key);
        }
        if (status == ERROR_SUCCESS && did) {
            status = Run("DELETE FROM keys WHERE path = ?1", change.key);
        }
        break;
    }
    }
    if (changed != nullptr) {
        *changed = did;
    }
    return status;
}

}  // namespace store

// Members are destroyed in reverse order, so the transaction rolls back while its connection is
// still open. The two optionals are filled later because both need the handle of an opened
// connection.
struct RegistryChangeStream::Open {
    store::Connection db;
    std::optional<store::Transaction> tx;
    std::optional<store::ChangeApplier> applier;
};

RegistryChangeStream::RegistryChangeStream() = default;
RegistryChangeStream::~RegistryChangeStream() = default;

LSTATUS RegistryChangeStream::Apply(const RegistryChanges& batch) {
    if (m_failed != ERROR_SUCCESS) {
        return m_failed;
    }
    bool creates = false;
    for (const RegistryChange& change : ChangeList(batch)) {
        // The whole batch is checked before any of it is applied. After an invalid change, Commit
        // refuses as well, so earlier batches are rolled back when the stream goes.
        if (!IsValidChange(change)) {
            return m_failed = ERROR_INVALID_PARAMETER;
        }
        creates = creates || change.kind == Kind::CreateKey || change.kind == Kind::SetValue ||
                  change.kind == Kind::SetValueIfKeyAbsent;
    }
    if (batch.Empty()) {
        return ERROR_SUCCESS;
    }
    if (!m_open) {
        // Removing things from a store that is not there is done already.
        struct stat st {};
        // OpenMode::Create would make the file just to delete nothing from it. Any other stat
        // error goes on to OpenStore, which turns it into a status. m_open stays empty, so the
        // next batch looks again.
        if (!creates && ::stat(RegistryStorePath().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            return ERROR_SUCCESS;
        }
        auto open = std::make_unique<Open>();
        if (const LSTATUS opened = store::OpenStore(store::OpenMode::Create, open->db); opened != ERROR_SUCCESS) {
            return m_failed = opened;
        }
        open->tx.emplace(open->db.Get(), store::Transaction::Type::Write);
        if (!open->tx->Active()) {
            return m_failed = store::StatusOf(open->db.Get(), ERROR_CANTWRITE);
        }
        open->applier.emplace(open->db.Get());
        // Set only when connection, transaction and applier are all there, so a non-empty m_open
        // means that changes can be applied.
        m_open = std::move(open);
    }
    for (const RegistryChange& change : ChangeList(batch)) {
        if (const LSTATUS status = m_open->applier->Apply(change); status != ERROR_SUCCESS) {
            // Rolls back the changes of earlier batches too, and gives up the write lock at once
            // instead of when the stream is destroyed.
            m_open.reset();
            return m_failed = status;
        }
    }
    return ERROR_SUCCESS;
}

// With nothing opened there is nothing to commit, and the answer is success unless an earlier call
// failed. After a successful commit the stream can be used again: the next Apply opens the store
// anew with a new transaction.
LSTATUS RegistryChangeStream::Commit() {
    if (m_failed != ERROR_SUCCESS || !m_open) {
        return m_failed;
    }
    const bool committed = m_open->tx->Commit();
    // Taken before the reset below, which closes the connection that holds the error.
    const LSTATUS status = committed ? ERROR_SUCCESS : store::StatusOf(m_open->db.Get(), ERROR_CANTWRITE);
    m_open.reset();
    return m_failed = status;
}

LSTATUS ApplyRegistryChanges(const RegistryChanges& changes) {
    RegistryChangeStream stream;
    const LSTATUS status = stream.Apply(changes);
    // When Apply fails, its status is returned without a commit, so the changes take effect
    // together or not at all.
    return status != ERROR_SUCCESS ? status : stream.Commit();
}

}  // namespace zem
