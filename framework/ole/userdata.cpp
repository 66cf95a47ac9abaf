/*
 * Installs, removes and swaps files below the user's data folder. Each operation resolves its
 * relative path through UserDataPath, where an empty result means there is no folder and ends the
 * call in failure. ChangeUserDataFileAlong builds on the install and remove calls to tie a file
 * change to a second action, undoing the first when the second fails.
 */
#include "framework/ole/userdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "framework/core/xdgfolders.h"

namespace zem {

namespace {

bool MakeFoldersAbove(const std::string& path) {
    // The search starts at 1 to skip the root slash. For "/a/b/c" it makes "/a" and "/a/b"; the
    // last part is the file and is left alone.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::string& contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        // A signal before any byte was written is no failure, so the same piece is tried again; a
        // short write just advances done.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string UserDataPath(const std::string& relativePath) {
    const std::string home = XdgDataHome();
    return home.empty() ? std::string() : home + "/" + relativePath;
}

bool InstallUserDataFile(const std::string& relativePath, const std::string& contents) {
    const std::string path = UserDataPath(relativePath);
    if (path.empty() || !MakeFoldersAbove(path)) {
        return false;
    }
    // The temporary file sits beside its target because rename replaces in one step only within
    // one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp creates the file with mode 0600, hence the fchmod. The fsync comes before the
    // rename, so that the final name does not reach the disk ahead of the contents.
    const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveUserDataFile(const std::string& relativePath) {
    const std::string path = UserDataPath(relativePath);
    return !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

bool ChangeUserDataFileAlong(const std::string& relativePath, const std::optional<std::string>& contents,
                             const std::function<bool()>& alongside) {
    const std::string path = UserDataPath(relativePath);
    if (path.empty()) {
        return false;
    }
    // Stays without a value when there was no file, which differs from an empty file: undoing then
    // removes the file instead of writing an empty one.
    std::optional<std::string> previous;
    if (::access(path.c_str(), F_OK) == 0) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return false;
        }
        previous.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return false;
        }
    }
    const auto put = [&](const std::optional<std::string>& text) {
        return text ? InstallUserDataFile(relativePath, *text) : RemoveUserDataFile(relativePath);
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
