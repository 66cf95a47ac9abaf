/*
 * Joins the contents of several keys in the order of the paths, with an entry marked absent for
 * each path whose read fails, whatever the error.
 */
#include "tests/windows/support/winregistryexport.h"

namespace zemtest {

std::vector<zem::RegistryKeyContents> ExportClasses(const std::vector<std::string>& paths) {
    std::vector<zem::RegistryKeyContents> all;
    for (const std::string& path : paths) {
        std::vector<zem::RegistryKeyContents> keys;
        if (zem::ReadRegistryKeys(path, true, keys) == ERROR_SUCCESS) {
            all.insert(all.end(), keys.begin(), keys.end());
        } else {
            all.push_back({path + " (absent)", {}});
        }
    }
    return all;
}

}  // namespace zemtest
