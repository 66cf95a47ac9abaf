#pragma once
// The user's base folders as the XDG base-directory rules name them, read from the
// environment at each call: the variable when it holds an absolute path (a relative one is
// ignored, as the rules say), else the default below HOME.
//
// Failure: the empty string when neither the variable nor HOME gives a folder.

#include <string>
#include <vector>

namespace zem {

// ${XDG_CONFIG_HOME:-$HOME/.config}
std::string XdgConfigHome();
// ${XDG_DATA_HOME:-$HOME/.local/share}
std::string XdgDataHome();
// The system's data folders, most important first: the absolute entries of XDG_DATA_DIRS,
// else /usr/local/share and /usr/share. Never empty.
std::vector<std::string> XdgDataDirs();

// Creates each missing folder above the file path, readable by the user only, as the rules
// ask of the folders they name. False when one cannot be made or is not a folder.
bool MakeParentFolders(const std::string& path);

}  // namespace zem
