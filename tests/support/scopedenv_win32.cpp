#include <cstdlib>

#include "tests/support/scopedenv.h"

namespace zemtest {

// The runtime's _putenv_s removes a variable given an empty value.
ScopedEnv::ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        m_hadOld = true;
        m_old = old;
    }
    ::_putenv_s(m_name.c_str(), value != nullptr ? value : "");
}

ScopedEnv::~ScopedEnv() {
    ::_putenv_s(m_name.c_str(), m_hadOld ? m_old.c_str() : "");
}

}  // namespace zemtest
