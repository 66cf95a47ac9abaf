#pragma once
// Key names as users write them: a path under HKEY_CLASSES_ROOT, with or without the root
// in front ("HKEY_CLASSES_ROOT\" or "HKCR\", any case; the root's name alone is the root).

#include <optional>
#include <string>

namespace zemreg {

// The store path of name ("" for the root), or nothing with a message in error: another
// root ("HKLM\...", any "HKEY_..."), an empty name inside the path, or a zero byte. With
// rootRequired (the keys of a registry file), a name without the root is outside it too.
std::optional<std::string> ParseKeyName(const std::string& name, bool rootRequired, std::string& error);

// The full name users see: "HKEY_CLASSES_ROOT" and the path.
std::string FullKeyName(const std::string& path);

}  // namespace zemreg
