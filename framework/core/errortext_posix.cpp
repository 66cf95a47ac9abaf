/*
 * Takes the text for errno values from the standard library's generic category.
 */
#include <system_error>

#include "framework/core/diagnosticlog.h"

namespace zem {

CString ErrorText(int nError) {
    return CString(std::generic_category().message(nError).c_str());
}

}  // namespace zem
