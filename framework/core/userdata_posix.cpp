#include "framework/core/userdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/core/wholefile.h"
#include "framework/core/xdgfolders.h"

namespace zem {

namespace {

// Writes contents to path, creating the folders above it (readable by the user only, as
// the XDG rules ask); the file (mode 0644) is replaced in one step, so a reader sees the
// old or the new file and never part of one.
bool InstallFile(const std::string& path, const std::string& contents) {
    if (!MakeParentFolders(path)) {
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// True when path is gone (also when it never was there).
bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

std::string UserDataPath(const std::string& relativePath) {
    const std::string home = XdgDataHome();
    return home.empty() ? std::string() : home + "/" + relativePath;
}

bool ChangeUserDataFileAlong(const std::string& relativePath, const std::optional<std::string>& contents,
                             const std::function<bool()>& alongside) {
    const std::string path = UserDataPath(relativePath);
    if (path.empty()) {
        return false;
    }
    // Only a regular file is read to be kept: a folder or a FIFO in the way refuses the
    // change before anything is touched, and reading never waits on it.
    std::optional<std::string> previous;
    if (WholeFile file = ReadWholeFile(path); file) {
        previous = std::move(file.bytes);
    } else if (file.error != ENOENT) {
        return false;
    }
    const auto put = [&](const std::optional<std::string>& text) {
        return text ? InstallFile(path, *text) : RemoveFile(path);
    };
    if (!put(contents)) {
        return false;
    }
    if (alongside()) {
        return true;
    }
    put(previous);
    return false;
}

}  // namespace zem
