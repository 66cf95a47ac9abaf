/*
 * Redirects the store by pointing ZEMSERVER_REGISTRY at another path for an object's lifetime.
 * ScopedRegistry names a file in its own folder, UnwritableKey one that cannot exist.
 */
#include "tests/support/scopedregistry.h"

#include <fstream>
#include <optional>
#include <stdexcept>

#include "tests/support/scopedenv.h"

namespace zemtest {

// The order of the members matters: each is built from the one before, and in reverse the variable
// is restored before the folder goes.
struct ScopedRegistry::Backend {
    TempDir dir;
    std::string store = dir.File("registry.db");
    ScopedEnv variable{"ZEMSERVER_REGISTRY", store.c_str()};
};

ScopedRegistry::ScopedRegistry() : m_backend(std::make_unique<Backend>()) {}

ScopedRegistry::~ScopedRegistry() = default;

const std::string& ScopedRegistry::StorePath() const {
    return m_backend->store;
}

const TempDir& ScopedRegistry::Dir() const {
    return m_backend->dir;
}

bool StoreIsAFile() {
    return true;
}

}  // namespace zemtest

namespace zemtest {

// Empty until the blocking file is written, so a constructor that throws leaves the environment
// untouched.
struct UnwritableKey::Backend {
    std::optional<ScopedEnv> variable;
};

UnwritableKey::UnwritableKey(const ScopedRegistry& store, const std::string&) : m_backend(std::make_unique<Backend>()) {
    const std::string blocker = store.Dir().File("plainfile");
    if (!(std::ofstream(blocker) << "x")) {
        throw std::runtime_error("cannot write " + blocker);
    }
    // Opening a path that runs through a plain file fails for every user, root included.
    m_backend->variable.emplace("ZEMSERVER_REGISTRY", (blocker + "/registry.db").c_str());
}

UnwritableKey::~UnwritableKey() = default;

}  // namespace zemtest
