/*
 * Copies the variable's old text before changing it, as setenv and unsetenv may invalidate what
 * getenv returned; m_hadOld tells a variable that was empty from one that was unset.
 */
#include "tests/support/scopedenv.h"

#include <cstdlib>

namespace zemtest {

ScopedEnv::ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        m_hadOld = true;
        m_old = old;
    }
    if (value != nullptr) {
        ::setenv(m_name.c_str(), value, 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_hadOld) {
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

}  // namespace zemtest
