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

// Installs contents as relativePath inside the data folder (or, when contents is nothing,
// removes the file), then runs alongside. The folders on the way are created readable by
// the user only, as the XDG rules ask; the file (mode 0644) is replaced in one step, so a
// reader sees the old or the new file and never part of one. When alongside fails, the
// file is put back as it was before (or removed again when there was none). True when both
// succeeded. When the file cannot be changed, or what is at its path cannot be read to be
// kept (a file the user may not read, a folder, a FIFO or anything else that is no regular
// file), alongside is not run and nothing is changed; nothing at the path is opened in a
// way that could wait.
bool ChangeUserDataFileAlong(const std::string& relativePath, const std::optional<std::string>& contents,
                             const std::function<bool()>& alongside);

}  // namespace zem
