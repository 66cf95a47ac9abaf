#pragma once
// Sets (or with nullptr unsets) an environment variable for its lifetime and restores the
// previous state afterwards.

#include <string>

namespace zemtest {

class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace zemtest
