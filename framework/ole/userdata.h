#pragma once
// Files that the framework installs for the user in the XDG data folder
// (${XDG_DATA_HOME:-~/.local/share}, read from the environment at each call; a relative
// XDG_DATA_HOME is ignored, as the XDG rules say).
//
// Failure: every call reports failure by its result and throws nothing.

#include <functional>
#include <optional>
#include <string>

namespace zem {

// The full path of relativePath inside the data folder; empty when there is no data folder
// (neither XDG_DATA_HOME nor HOME is set).
std::string UserDataPath(const std::string& relativePath);

// Writes contents to relativePath inside the data folder, creating the folders on the way
// (readable by the user only, as the XDG rules ask); the file (mode 0644) is replaced in
// one step, so a reader sees the old or the new file and never part of one.
bool InstallUserDataFile(const std::string& relativePath, const std::string& contents);

// Removes relativePath inside the data folder; true when it is gone (also when it never
// was there).
bool RemoveUserDataFile(const std::string& relativePath);

// Installs contents as relativePath (or, when contents is nothing, removes the file) as
// the two calls above do, then runs alongside; when alongside fails, the file is put back
// as it was before (or removed again when there was none). True when both succeeded. When
// the file cannot be changed, or a file that is there cannot be read to be kept,
// alongside is not run and nothing is changed.
bool ChangeUserDataFileAlong(const std::string& relativePath, const std::optional<std::string>& contents,
                             const std::function<bool()>& alongside);

}  // namespace zem
