#pragma once
// A folder of a test's own.

#include <string>

namespace zemtest {

// A fresh folder under the system's temporary folder (TMPDIR, else /tmp, on Linux; TMP or
// TEMP on Windows), for its owner alone, removed with everything in it. Throws std::runtime_error when it cannot be made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace zemtest
