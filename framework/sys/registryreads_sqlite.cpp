#include <algorithm>

#include "framework/sys/registry.h"
#include "framework/sys/registryrows_sqlite.h"

namespace zem {

namespace {

using store::Statement;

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

enum class KeyPaths { Below, KeyAndBelow, KeyOnly };

// The paths of the keys that which selects around the key at path, unsorted.
LSTATUS SelectKeyPaths(sqlite3* db, const std::string& path, KeyPaths which, std::vector<std::string>& out) {
    const std::string below = store::kBelowPath;
    const std::string where = which == KeyPaths::KeyOnly       ? std::string("path = ?1")
                              : which == KeyPaths::KeyAndBelow ? "path = ?1 OR " + below
                                                               : below;
    Statement st(db, "SELECT path FROM keys WHERE path <> '' AND (" + where + ")");
    if (!st.Ok()) {
        return st.NoSchema() ? ERROR_SUCCESS : store::StatusOf(db, ERROR_CANTREAD);
    }
    st.Bind(1, path);
    int rc = SQLITE_ROW;
    while ((rc = st.Step()) == SQLITE_ROW) {
        out.push_back(st.Text(0));
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : store::StatusOf(db, ERROR_CANTREAD);
}

LSTATUS ReadValues(sqlite3* db, const std::vector<std::string>& paths, std::vector<RegistryKeyContents>& out) {
    Statement st(db, "SELECT name, type, data FROM vals WHERE path = ?1");
    if (!st.Ok()) {
        return st.NoSchema() ? ERROR_SUCCESS : store::StatusOf(db, ERROR_CANTREAD);
    }
    for (const std::string& keyPath : paths) {
        RegistryKeyContents key{keyPath, {}};
        st.Reset();
        st.Bind(1, keyPath);
        int rc = SQLITE_ROW;
        while ((rc = st.Step()) == SQLITE_ROW) {
            key.values.push_back({st.Text(0), static_cast<DWORD>(st.Int(1)), st.Blob(2)});
        }
        if (rc != SQLITE_DONE) {
            return store::StatusOf(db, ERROR_CANTREAD);
        }
        std::sort(key.values.begin(), key.values.end(),
                  [](const RegistryValue& a, const RegistryValue& b) { return PathBefore(a.name, b.name); });
        out.push_back(std::move(key));
    }
    return ERROR_SUCCESS;
}

// Opens the store and runs read(db) inside one snapshot, once the key at path is known to
// exist in it; a store found unreadable is told once.
template <class Fn>
LSTATUS InSnapshot(const std::string& path, Fn&& read) {
    if (!IsValidKeyPath(path)) {
        return ERROR_INVALID_PARAMETER;
    }
    store::Connection db;
    if (const LSTATUS status = store::OpenStore(store::OpenMode::Read, db); status != ERROR_SUCCESS) {
        return status;
    }
    const LSTATUS status = [&]() -> LSTATUS {
        store::Transaction snapshot(db.Get(), store::Transaction::Type::Read);
        if (!snapshot.Active()) {
            return store::StatusOf(db.Get(), ERROR_CANTREAD);
        }
        bool exists = false;
        if (const LSTATUS found = store::KeyExists(db.Get(), path, exists); found != ERROR_SUCCESS) {
            return found;
        }
        return exists ? read(db.Get()) : ERROR_FILE_NOT_FOUND;
    }();
    return store::TellIfUnreadable(db.Get(), status);
}

}  // namespace

LSTATUS ReadRegistryKeys(const std::string& path, bool withSubkeys, std::vector<RegistryKeyContents>& out) {
    out.clear();
    const LSTATUS status = InSnapshot(path, [&](sqlite3* db) -> LSTATUS {
        // The key's own row gives its name as it was created, whatever the caller's spelling.
        std::vector<std::string> paths;
        if (path.empty()) {
            paths.emplace_back();
        }
        if (!path.empty() || withSubkeys) {
            const KeyPaths which = path.empty()  ? KeyPaths::Below
                                   : withSubkeys ? KeyPaths::KeyAndBelow
                                                 : KeyPaths::KeyOnly;
            if (const LSTATUS selected = SelectKeyPaths(db, path, which, paths); selected != ERROR_SUCCESS) {
                return selected;
            }
        }
        std::sort(paths.begin(), paths.end(), PathBefore);
        return ReadValues(db, paths, out);
    });
    if (status != ERROR_SUCCESS) {
        out.clear();
    }
    return status;
}

LSTATUS ReadRegistrySubkeyNames(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    return InSnapshot(path, [&](sqlite3* db) -> LSTATUS {
        std::vector<std::string> below;
        if (const LSTATUS status = SelectKeyPaths(db, path, KeyPaths::Below, below); status != ERROR_SUCCESS) {
            return status;
        }
        const std::size_t skip = path.empty() ? 0 : path.size() + 1;
        for (const std::string& keyPath : below) {
            if (keyPath.find('\\', skip) == std::string::npos) {
                out.push_back(keyPath.substr(skip));
            }
        }
        std::sort(out.begin(), out.end(), PathBefore);
        return ERROR_SUCCESS;
    });
}

}  // namespace zem
