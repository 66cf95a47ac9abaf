#pragma once
// The built zemreg run as a user runs it, against a store of the test's own.

#include <string>
#include <vector>

namespace zemtest {

inline const std::string kZemregExe = ZEM_ZEMREG_EXE;

struct ZemregRun {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs zemreg with args (standard input a pipe at its end, so no terminal) until it ends.
ZemregRun RunZemreg(const std::vector<std::string>& args);

// The bytes of value name of key; "<missing>" when there is no such value.
std::string StoredData(const std::string& key, const std::string& name);

// Writes bytes to path.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace zemtest
