#include "framework/ole/oleregistration.h"

#include <dbus/dbus.h>

#include "framework/ole/userdata.h"
#include "framework/sys/registry.h"

namespace zem {

namespace {

// One word of the Exec line. The bus reads the line in two layers: the key file's, where a
// backslash escapes the next character ("\\" is one backslash), and then a shell-like one,
// where everything inside single quotes is literal. So the word goes in single quotes,
// each single quote of its own written as '"'"', and then every backslash is doubled.
std::string QuoteForExec(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The bus refuses a key file that is not UTF-8 by its own strict rule (no overlong forms,
// no surrogates, nothing past U+10FFFF), so the bus's own check decides. Its check reads a
// C string, so a zero byte is refused first.
bool IsUtf8(const std::string& text) {
    return text.find('\0') == std::string::npos && dbus_validate_utf8(text.c_str(), nullptr);
}

}  // namespace

bool IsValidProgId(const std::string& progId) {
    // An interface name is the stricter of the two (no "-"), and its elements are then also
    // object-path elements; the bus's own checks decide both.
    return progId.find('\0') == std::string::npos && dbus_validate_interface(progId.c_str(), nullptr) &&
           dbus_validate_bus_name(progId.c_str(), nullptr);
}

std::string ActivationFileName(const std::string& progId) {
    return "dbus-1/services/" + progId + ".service";
}

std::string ActivationFileText(const std::string& progId, const std::string& serverPath) {
    if (serverPath.empty() || serverPath.find_first_of(std::string("\n\r\0", 3)) != std::string::npos ||
        !IsUtf8(serverPath)) {
        return {};
    }
    return "[D-BUS Service]\nName=" + progId + "\nExec=" + QuoteForExec(serverPath) + " -Embedding\n";
}

bool RegisterServerClass(REFCLSID clsid, const std::string& progId, const std::string& serverPath) {
    const std::string activation = ActivationFileText(progId, serverPath);
    if (!IsValidProgId(progId) || activation.empty()) {
        return false;
    }
    const std::string classId = GuidToString(clsid);
    const std::string clsidKey = "CLSID\\" + classId;
    RegistryChanges changes;
    changes.SetStringIfKeyAbsent(progId, "", progId)
        .SetStringIfKeyAbsent(clsidKey, "", progId)
        .SetString(progId + "\\CLSID", "", classId)
        .SetString(clsidKey + "\\ProgID", "", progId)
        .SetString(clsidKey + "\\InprocHandler32", "", "ole32.dll")
        .SetString(clsidKey + "\\LocalServer32", "", serverPath);
    // The file goes first and comes back when the store refuses, so that the store and the
    // file never name different servers.
    return ChangeUserDataFileAlong(ActivationFileName(progId), activation,
                                   [&] { return ApplyRegistryChanges(changes) == ERROR_SUCCESS; });
}

bool UnregisterServerClass(REFCLSID clsid, const std::string& progId) {
    if (!IsValidProgId(progId)) {
        return false;
    }
    RegistryChanges changes;
    changes.DeleteTree(progId).DeleteTree("CLSID\\" + GuidToString(clsid));
    return ChangeUserDataFileAlong(ActivationFileName(progId), std::nullopt,
                                   [&] { return ApplyRegistryChanges(changes) == ERROR_SUCCESS; });
}

}  // namespace zem
