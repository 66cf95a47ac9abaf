/*
 * Turns a key name as a user types it into the path the store uses, and back. ParseKeyName cuts
 * off the first part, decides whether it names this root, another root or none, and checks the
 * rest for empty parts and zero bytes. FullKeyName puts the long root name in front of such a path
 * again, for messages and files.
 */
#include "zemreg/keyname.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace zemreg {

namespace {

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// keep bytes above 0x7F from reaching tolower as negative numbers, which it does not accept.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// HKEY_CLASSES_ROOT matches here too, so ParseKeyName has to test for its own root before it calls
// this.
bool IsOtherRoot(std::string_view first) {
    constexpr std::array<std::string_view, 5> kShortRoots{"HKLM", "HKCU", "HKU", "HKCC", "HKPD"};
    return SameText(first.substr(0, 5), "HKEY_") ||
           std::any_of(kShortRoots.begin(), kShortRoots.end(),
                       [&](std::string_view root) { return SameText(first, root); });
}

}  // namespace

std::optional<std::string> ParseKeyName(const std::string& name, bool rootRequired, std::string& error) {
    const std::string_view text = name;
    const std::size_t slash = text.find('\\');
    const std::string_view first = text.substr(0, slash);
    std::string_view path = text;
    if (SameText(first, "HKEY_CLASSES_ROOT") || SameText(first, "HKCR")) {
        path = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    } else if (IsOtherRoot(first)) {
        error = "only keys of HKEY_CLASSES_ROOT are kept here, not " + std::string(first);
        return std::nullopt;
    } else if (rootRequired) {
        error = "the key " + name + " is outside HKEY_CLASSES_ROOT";
        return std::nullopt;
    }
    // One trailing "\" names the same key, as the root's "HKCR\" does.
    if (!path.empty() && path.back() == '\\') {
        path.remove_suffix(1);
    }
    const bool emptyName = path.find("\\\\") != std::string_view::npos || (!path.empty() && path.front() == '\\') ||
                           (!path.empty() && path.back() == '\\');
    if (emptyName) {
        error = "the key name " + name + " has an empty part";
        return std::nullopt;
    }
    if (path.find('\0') != std::string_view::npos) {
        error = "a key name cannot hold a zero character";
        return std::nullopt;
    }
    return std::string(path);
}

std::string FullKeyName(const std::string& path) {
    return path.empty() ? std::string("HKEY_CLASSES_ROOT") : "HKEY_CLASSES_ROOT\\" + path;
}

}  // namespace zemreg
