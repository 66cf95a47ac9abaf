#pragma once
// A settings store of a test's own.

#include <memory>
#include <string>

#include "tests/support/tempdir.h"

namespace zemtest {

// For its lifetime the store that the framework's registry calls reach is a fresh, empty
// one of its own; the one in force before is back afterwards. Throws std::runtime_error
// when it cannot be made.
//   Linux: ZEMSERVER_REGISTRY names a store file in a fresh folder; the file itself is
//   made by the first write.
//   Windows: HKEY_CLASSES_ROOT is, for this process, a fresh key below
//   HKEY_CURRENT_USER\Software\ZemServerTests (RegOverridePredefKey), so that the test
//   processes that share one registry never meet; the key is removed when it goes.
// Stores of this kind may nest; they must end in the reverse order of their making.
class ScopedRegistry {
public:
    ScopedRegistry();
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

    // Where the store lives: the store file (Linux), the key's path below
    // HKEY_CURRENT_USER (Windows).
    const std::string& StorePath() const;
    // A folder of the test's own, which holds the store file on Linux.
    const TempDir& Dir() const;

private:
    struct Backend;
    std::unique_ptr<Backend> m_backend;
};

// For its lifetime the key at path below HKEY_CLASSES_ROOT of store can be neither
// created nor written, nor read; what store held is there again afterwards. Throws
// std::runtime_error when it cannot be set up.
//   Linux: ZEMSERVER_REGISTRY names a file below a plain file of store's folder, where no
//   store can be made.
//   Windows: the key (made if missing) gets an access list that grants nothing, until the
//   object gives it one that refuses nothing again.
class UnwritableKey {
public:
    UnwritableKey(const ScopedRegistry& store, const std::string& path);
    ~UnwritableKey();
    UnwritableKey(const UnwritableKey&) = delete;
    UnwritableKey& operator=(const UnwritableKey&) = delete;

private:
    struct Backend;
    std::unique_ptr<Backend> m_backend;
};

// Whether the store is one file (SQLite's, on Linux) rather than the system's registry
// (Windows). The tests of what only a file can meet (another process's lock, its journal,
// its path resolution, a file system that refuses writes) skip without it, saying
// kStoreIsTheRegistry.
bool StoreIsAFile();
inline constexpr char kStoreIsTheRegistry[] =
    "the store is the system's registry here, not a file: no lock, journal or path of its own to meet";

}  // namespace zemtest
