#pragma once
// The POSIX environment call that the shared date tests use, over the Windows runtime's
// own (force-included into the Windows test binaries only).

#include <cstdlib>

inline int setenv(const char* name, const char* value, int /*overwrite*/) {
    return ::_putenv_s(name, value);
}
