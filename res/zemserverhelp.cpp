/*
 * Builds the help text by choosing one pair of candidate paths, from the source tree or relative
 * to the executable, and appending those that exist to a fixed text.
 */
#include "res/zemserverhelp.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "res/helptext.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts and a directory does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string ZemServerHelpText(const std::string& executablePath) {
    const std::filesystem::path folder = std::filesystem::path(executablePath).parent_path();
    std::error_code error;
    // With an error code, a folder that does not exist gives false instead of an exception, and
    // the installed paths are used.
    const bool inBuildFolder = !folder.empty() && std::filesystem::equivalent(folder, kHelpBuildFolder, error);
    std::string manPage = kHelpSourceManPage;
    std::string readme = kHelpSourceReadme;
    if (!inBuildFolder) {
        manPage = (folder / kHelpInstalledManPage).lexically_normal().string();
        readme = (folder / kHelpInstalledReadme).lexically_normal().string();
    }

    // A file name is never broken across lines: each one stands on a line of its own.
    std::string text = kZemServerHelpText;
    text += '\n';
    const bool hasManPage = IsFile(manPage);
    if (hasManPage) {
        text += inBuildFolder ? "Manual page (man -l):\n" : "Manual page (man zemserver):\n";
        text += manPage + '\n';
    }
    if (IsFile(readme)) {
        text += "README:\n" + readme + '\n';
    }
    // Depends on the manual page alone, so a README may be listed above this line.
    if (!hasManPage) {
        text += "See the manual page zemserver(1).\n";
    }
    text.pop_back();
    return text;
}
