/*
 * Runs zemreg as a child process and collects its exit code and output, while reading the store
 * and writing files directly, so that tests can prepare and check around it.
 */
#include "tests/zemreg/zemregtesting.h"

#include <fstream>
#include <utility>

#include "framework/sys/registry.h"
#include "tests/support/childprocess.h"

namespace zemtest {

ZemregRun RunZemreg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kZemregExe};
    argv.insert(argv.end(), args.begin(), args.end());
    Finished finished = RunToEnd(argv);
    return ZemregRun{finished.exitCode, std::move(finished.output), std::move(finished.errors)};
}

std::string StoredData(const std::string& key, const std::string& name) {
    std::vector<zem::RegistryKeyContents> keys;
    // A key that cannot be read gives the same answer as a name not found in it.
    if (zem::ReadRegistryKeys(key, false, keys) != ERROR_SUCCESS) {
        return "<missing>";
    }
    for (const zem::RegistryValue& value : keys.front().values) {
        if (value.name == name) {
            return value.data;
        }
    }
    return "<missing>";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace zemtest
