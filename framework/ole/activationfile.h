#pragma once
// The D-Bus activation file that a registration writes (oleregistration.h), which lets the
// bus start the server for a client. Linux only: on Windows COM starts the server from the
// registry, and there is no such file.

#include <string>

namespace zem {

// The activation file's path inside the user's data folder.
std::string ActivationFileName(const std::string& progId);

// The activation file's text for a server at serverPath; empty when serverPath cannot be
// written on its Exec line (it holds a line break or a zero byte, or is not UTF-8).
std::string ActivationFileText(const std::string& progId, const std::string& serverPath);

}  // namespace zem
