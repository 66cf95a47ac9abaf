// The help's files on Windows: the README and the Windows notes beside the program, as the
// installer puts them, or for the program in the build folder the source tree's. The build
// folder is a folder of the machine that cross-built the program, which a program reaches
// only under Wine, through the drive that maps that machine's root (Z:).

#include "res/zemserverhelp.h"

#include <algorithm>
#include <cctype>

#include "framework/core/platformapi.h"
#include "res/helptext.h"

namespace {

bool IsFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string WindowsPath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

bool SameFolder(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::string ZemServerHelpText(const std::string& executablePath) {
    const std::size_t slash = executablePath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : executablePath.substr(0, slash);
    std::string readme = folder + "\\README.md";
    std::string notes = folder + "\\docs\\windows.md";
    if (!folder.empty() && SameFolder(folder, WindowsPath(kHelpBuildFolder))) {
        const std::string source = WindowsPath(kHelpSourceReadme);
        const std::string sourceRoot = source.substr(0, source.find_last_of('\\'));
        readme = source;
        notes = sourceRoot + "\\docs\\windows.md";
    }

    // A file name is never broken across lines: each one stands on a line of its own.
    std::string text = kZemServerHelpText;
    text += '\n';
    const bool hasReadme = IsFile(readme);
    const bool hasNotes = IsFile(notes);
    if (hasReadme) {
        text += "README:\n" + readme + '\n';
    }
    if (hasNotes) {
        text += "The program on Windows:\n" + notes + '\n';
    }
    if (!hasReadme && !hasNotes) {
        text += "See README.md and docs\\windows.md, which the installer puts beside the program.\n";
    }
    text.pop_back();
    return text;
}
