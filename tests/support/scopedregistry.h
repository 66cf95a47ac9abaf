#pragma once
// A settings store of a test's own.

#include <string>

#include "tests/support/scopedenv.h"
#include "tests/support/tempdir.h"

namespace zemtest {

// Points ZEMSERVER_REGISTRY at a store file of its own in a fresh folder for its lifetime,
// restoring the previous value afterwards. The file itself is made by the first write.
class ScopedRegistry {
public:
    ScopedRegistry();
    const std::string& StorePath() const { return m_store; }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::string m_store;
    ScopedEnv m_variable;
};

}  // namespace zemtest
