/*
 * Leads the store to a file in a temporary folder through ZEMSERVER_REGISTRY.
 */
#include "tests/support/scopedregistry.h"

namespace zemtest {

// Relies on the declaration order: folder, path, then variable.
ScopedRegistry::ScopedRegistry()
    : m_store(m_dir.File("registry.db")), m_variable("ZEMSERVER_REGISTRY", m_store.c_str()) {}

}  // namespace zemtest
